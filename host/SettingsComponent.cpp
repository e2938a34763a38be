#include "host/SettingsComponent.h"

#include "host/CustomStandalonePluginHolder.h"

SettingsComponent::SettingsComponent (CustomStandalonePluginHolder& holder, juce::AudioDeviceManager& deviceManager,
                                      int minInputChannels, int maxInputChannels,
                                      int minOutputChannels, int maxOutputChannels)
    : owner (holder),
      deviceSelector (deviceManager, minInputChannels, maxInputChannels, minOutputChannels, maxOutputChannels,
                      false,
                      holder.processor != nullptr && holder.processor->producesMidi(),
                      true,
                      false)
{
    setOpaque (true);

    shouldMuteButton.setClickingTogglesState (true);
    // The toggle and the holder's switch stay equal in both directions.
    shouldMuteButton.getToggleStateValue().referTo (owner.shouldMuteInput);

    addAndMakeVisible (deviceSelector);

    if (owner.feedbackLoopPossible)
    {
        addAndMakeVisible (shouldMuteButton);
        addAndMakeVisible (shouldMuteLabel);
        shouldMuteLabel.attachToComponent (&shouldMuteButton, true);
    }
}

void SettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void SettingsComponent::resized()
{
    const int w = getWidth();
    auto area = getLocalBounds();

    if (owner.feedbackLoopPossible)
    {
        // The switch's row, then half a row of space above the selector.
        const int itemHeight = deviceSelector.getItemHeight();
        shouldMuteButton.setBounds (static_cast<int> (0.35 * w), itemHeight / 2, static_cast<int> (0.6 * w), itemHeight);
        area.removeFromTop (itemHeight);
        area.removeFromTop (itemHeight / 2);
    }

    deviceSelector.setBounds (area);
}
