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

// The frame covers about the same span of time at every rate: the processor's
// analyzer ring uses the same rule, so the ring fills the frame exactly.
std::unique_ptr<Analyzer> makeAnalyzer (double processorRate)
{
    const auto rate = static_cast<int> (processorRate);
    const auto order = analyzerOrder (rate);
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

    if (processor.voiceTransformer != nullptr)
    {
        const auto pitch = processor.voiceTransformer->currentPitch.load (std::memory_order_relaxed);
        const auto& axis = analyzer->logFrequencies;
        const auto x = (std::log10 (pitch) - axis.getStart()) / axis.getLength() * static_cast<float> (getWidth());

        // No pitch detected (0, or anything not a positive number) has no
        // place on the axis; an infinite or not-a-number position would
        // overflow the renderer's integer arithmetic.
        if (std::isfinite (x))
        {
            g.setColour (getLookAndFeel().findColour (juce::Slider::thumbColourId));
            g.drawLine (x, 0.0f, x, static_cast<float> (getHeight()), 2.0f);
        }
    }

    // The snapshot gives a whole frame even while the audio thread is feeding
    // the ring; reading the ring itself here could mix two blocks.
    if (processor.analyzerSnapshot != nullptr && processor.analyzerScratchBuffer != nullptr)
    {
        auto& scratch = *processor.analyzerScratchBuffer;
        processor.analyzerSnapshot->read (scratch);
        analyzer->input.set_sample (scratch.data, scratch.size);
    }
}

AnalyzerWindow::AnalyzerWindow (OrbelantAudioProcessor& processor, std::function<void()> onClose)
    : juce::DocumentWindow ("Analyzer",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton,
                            true)
{
    auto newContent = std::make_unique<ContentComponent> (processor);

    newContent->analyzer = makeAnalyzer (processor.getSampleRate());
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
