#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The program's device manager: JUCE's, with JackDeviceType in the place of
// JUCE's JACK type. The other types (ALSA) are JUCE's, untouched, and keep
// their place in the list (ALSA, then JACK).
class HostAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    HostAudioDeviceManager() = default;

    // JUCE's initialise, except that without a saved setup the default
    // devices are JACK's whenever a JACK server is reachable (JACK's type
    // finds a device to play on), and otherwise those of the first type that
    // has any, as JUCE picks them. JUCE would take ALSA first, so a program
    // started under `pw-jack` on a desktop whose ALSA default is PipeWire's
    // plugin would open ALSA and have no JACK ports. A saved setup opens as
    // JUCE opens it, whichever its type.
    juce::String initialiseJackFirst (int numInputChannelsNeeded, int numOutputChannelsNeeded,
                                      const juce::XmlElement* savedState, bool selectDefaultDeviceOnFailure,
                                      const juce::String& preferredDefaultDeviceName,
                                      const AudioDeviceSetup* preferredSetupOptions);

private:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostAudioDeviceManager)
};
