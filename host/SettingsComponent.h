#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

class CustomStandalonePluginHolder;

// The content of the "Audio/MIDI Settings" dialog: the device selector and,
// when the processor could feed its output back into its input, the
// "Mute audio input" switch, which shares the holder's shouldMuteInput.
class SettingsComponent : public juce::Component
{
public:
    SettingsComponent (CustomStandalonePluginHolder& holder, juce::AudioDeviceManager& deviceManager,
                       int minInputChannels, int maxInputChannels, int minOutputChannels, int maxOutputChannels);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    CustomStandalonePluginHolder& owner;
    juce::AudioDeviceSelectorComponent deviceSelector;
    juce::Label shouldMuteLabel { "Feedback Loop:", "Feedback Loop:" };
    juce::ToggleButton shouldMuteButton { "Mute audio input" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
