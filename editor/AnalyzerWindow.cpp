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

AnalyzerWindow::ContentComponent::ContentComponent (OrbelantAudioProcessor& audioProcessor)
    : processor (audioProcessor)
{
}

AnalyzerWindow::ContentComponent::~ContentComponent() = default;

void AnalyzerWindow::ContentComponent::resized()
{
    if (analyzer != nullptr)
        analyzer->setBounds (getLocalBounds());
}

void AnalyzerWindow::ContentComponent::paint (juce::Graphics& g)
{
    if (analyzer == nullptr)
        return;

    if (const auto pitch = processor.getDetectedPitch())
    {
        const auto& axis = analyzer->logFrequencies;
        const auto x = (std::log10 (*pitch) - axis.getStart()) / axis.getLength() * static_cast<float> (getWidth());

        g.setColour (getLookAndFeel().findColour (juce::Slider::thumbColourId));
        g.drawLine (x, 0.0f, x, static_cast<float> (getHeight()), 2.0f);
    }

    if (const auto* frame = processor.readAnalyzerFrame())
        analyzer->input.set_sample (frame->data, frame->size);
}

AnalyzerWindow::AnalyzerWindow (OrbelantAudioProcessor& processor, std::function<void()> onClose)
    : juce::DocumentWindow ("Analyzer",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton,
                            true)
{
    auto newContent = std::make_unique<ContentComponent> (processor);

    newContent->analyzer = makeAnalyzer (processor);
    auto& analyzer = *newContent->analyzer;
    analyzer.startTimer (Analyzer::tickMilliseconds);
    analyzer.levels = shownLevels;
    analyzer.setVisible (true);
    newContent->addAndMakeVisible (analyzer);

    content = std::move (newContent);
    closeAction = std::move (onClose);

    centreWithSize (contentWidth, contentHeight);
    setVisible (true);

    // Resize-to-fit grows the window by its title bar and border around the
    // content, keeping the corner that centring chose. The window never owns
    // the content: `content` deletes it before the window's base goes.
    content->setBounds (getBounds());
    setContentNonOwned (content.get(), true);
}

AnalyzerWindow::~AnalyzerWindow()
{
    // Detach first so that the base never touches a deleted content.
    clearContentComponent();
}

void AnalyzerWindow::closeButtonPressed()
{
    // The action may delete this window, and with it `closeAction`; running a
    // copy keeps the callable alive until it returns.
    if (closeAction)
    {
        const auto action = closeAction;
        action();
    }
}
