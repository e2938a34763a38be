/*
 * Lays out the audio settings dialog: the device selector, with the mute switch and its label
 * above it only when the processor has both inputs and outputs. The switch's toggle value refers
 * to the given mute value, so the two stay equal either way.
 */
#include "host/SettingsComponent.h"

// Selector flags: no MIDI input options, channels shown as stereo pairs, advanced options shown
// directly.
SettingsComponent::SettingsComponent (juce::AudioDeviceManager& deviceManager,
                                      int minInputChannels, int maxInputChannels,
                                      int minOutputChannels, int maxOutputChannels,
                                      const juce::Value& shouldMuteInput, bool processorHasInputsAndOutputs,
                                      bool showMidiOutputSelector)
    : feedbackLoopPossible (processorHasInputsAndOutputs),
      deviceSelector (deviceManager, minInputChannels, maxInputChannels, minOutputChannels, maxOutputChannels,
                      false, showMidiOutputSelector, true, false)
{
    setOpaque (true);

    shouldMuteButton.setClickingTogglesState (true);
    // The toggle and the holder's switch stay equal in both directions.
    shouldMuteButton.getToggleStateValue().referTo (shouldMuteInput);

    addAndMakeVisible (deviceSelector);

    if (feedbackLoopPossible)
    {
        addAndMakeVisible (shouldMuteButton);
        addAndMakeVisible (shouldMuteLabel);
        // Attached on the left, the label takes its place from the button's bounds.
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

    if (feedbackLoopPossible)
    {
        // The switch's row, then half a row of space above the selector.
        const int itemHeight = deviceSelector.getItemHeight();
        // With width 400 and item height 24, the switch spans x 140 to 380 and y 12 to 36, and the
        // selector starts at y 36.
        shouldMuteButton.setBounds (static_cast<int> (0.35 * w), itemHeight / 2, static_cast<int> (0.6 * w), itemHeight);
        area.removeFromTop (itemHeight);
        area.removeFromTop (itemHeight / 2);
    }

    deviceSelector.setBounds (area);
}
