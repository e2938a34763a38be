#include "editor/AnalyzerWindow.h"

#include "editor/Analyzer.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int contentWidth = 640;
constexpr int contentHeight = 480;
constexpr int largestOrder = 14;
const juce::Range<float> shownFrequencies { 50.0f, 5000.0f };
const juce::Range<float> shownLevels { -100.0f, 0.0f };

// The frame covers about the same span of time at every rate; the processor
// sizes its analyzer frames by the same rule, so each fills the input exactly.
std::unique_ptr<Analyzer> makeAnalyzer (const OrbelantAudioProcessor& processor)
{
    const auto rate = static_cast<int> (processor.getSampleRate());
    const auto order = processor.getAnalyzerOrder();
    const auto transformOrder = std::min (order + 2, largestOrder);
    return std::make_unique<Analyzer> (order, transformOrder, shownFrequencies, rate, Analyzer::Style::curve);
}
} // namespace

AnalyzerWindowContent::AnalyzerWindowContent (OrbelantAudioProcessor& audioProcessor)
    : processor (audioProcessor)
{
}

AnalyzerWindowContent::~AnalyzerWindowContent() = default;

void AnalyzerWindowContent::resized()
{
    if (analyzer != nullptr)
        analyzer->setBounds (getLocalBounds());
}

void AnalyzerWindowContent::paint (juce::Graphics& g)
{
    if (analyzer == nullptr)
        return;

    if (const auto pitch = processor.getDetectedPitch())
    {
        const auto& axis = analyzer->logFrequencies;
        const auto x = (std::log10 (*pitch) - axis.getStart()) / axis.getLength() * static_cast<float> (getWidth());

        // A pitch that is no positive finite number has no place on the axis,
        // and a line through an infinite or NaN x overflows the renderer's
        // integer bounds: no marker then.
        if (std::isfinite (x))
        {
            g.setColour (getLookAndFeel().findColour (juce::Slider::thumbColourId));
            g.drawLine (x, 0.0f, x, static_cast<float> (getHeight()), 2.0f);
        }
    }

    if (const auto* frame = processor.readAnalyzerFrame())
        analyzer->input.set_sample (frame->data, frame->size);
}

AnalyzerWindow::AnalyzerWindow (OrbelantAudioProcessor& processor, std::function<void()> onClose)
    : ToolWindow ("Analyzer", std::move (onClose))
{
    auto newContent = std::make_unique<ContentComponent> (processor);

    newContent->analyzer = makeAnalyzer (processor);
    auto& analyzer = *newContent->analyzer;
    analyzer.startTimer (Analyzer::tickMilliseconds);
    analyzer.levels = shownLevels;
    analyzer.setVisible (true);
    newContent->addAndMakeVisible (analyzer);

    show (std::move (newContent), contentWidth, contentHeight);
}

AnalyzerWindow::~AnalyzerWindow() = default;
