#include "host/SettingsComponent.h"

#include "host/CustomStandalonePluginHolder.h"

#include <algorithm>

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
    const int h = getHeight();
    int top = 0;

    if (owner.feedbackLoopPossible)
    {
        const int itemHeight = deviceSelector.getItemHeight();
        shouldMuteButton.setBounds (static_cast<int> (0.35 * w), itemHeight / 2, static_cast<int> (0.6 * w), itemHeight);
        const int muteRow = std::min (h, itemHeight);
        top = muteRow + std::min (itemHeight / 2, h - muteRow);
    }

    deviceSelector.setBounds (0, top, w, h - top);
}
