#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The content of the "Audio/MIDI Settings" dialog: the device selector and,
// when the processor could feed its output back into its input, the
// "Mute audio input" switch, whose state refers to the mute value it is given
// (the holder's shouldMuteInput), so the two stay equal in both directions.
class SettingsComponent : public juce::Component
{
public:
    SettingsComponent (juce::AudioDeviceManager& deviceManager,
                       int minInputChannels, int maxInputChannels, int minOutputChannels, int maxOutputChannels,
                       const juce::Value& shouldMuteInput, bool processorHasInputsAndOutputs, bool showMidiOutputSelector);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // The processor has both inputs and outputs: the mute switch is shown.
    const bool feedbackLoopPossible;
    juce::AudioDeviceSelectorComponent deviceSelector;
    juce::Label shouldMuteLabel { "Feedback Loop:", "Feedback Loop:" };
    juce::ToggleButton shouldMuteButton { "Mute audio input" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
