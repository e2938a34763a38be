#include "host/device/HostAudioDeviceManager.h"

#include "host/device/JackDeviceType.h"
#include "host/device/JackLibrary.h"

#include <memory>

juce::String HostAudioDeviceManager::initialiseJackFirst (int numInputChannelsNeeded, int numOutputChannelsNeeded,
                                                          const juce::XmlElement* savedState,
                                                          bool selectDefaultDeviceOnFailure,
                                                          const juce::String& preferredDefaultDeviceName,
                                                          const AudioDeviceSetup* preferredSetupOptions)
{
    if (savedState == nullptr || ! savedState->hasTagName ("DEVICESETUP"))
    {
        // JUCE keeps the current type when it has devices and otherwise takes
        // the first that has any. Set to JACK here, through two calls that
        // open nothing since no channel is asked for: the first scans the
        // types, the second picks JACK's without making it a chosen setup.
        juce::AudioDeviceManager::initialise (0, 0, nullptr, false);

        for (auto* type : getAvailableDeviceTypes())
        {
            if (type->getTypeName() == "JACK" && ! type->getDeviceNames (false).isEmpty())
            {
                setCurrentAudioDeviceType (type->getTypeName(), false);
                break;
            }
        }
    }

    return juce::AudioDeviceManager::initialise (numInputChannelsNeeded, numOutputChannelsNeeded, savedState,
                                                 selectDefaultDeviceOnFailure, preferredDefaultDeviceName,
                                                 preferredSetupOptions);
}

void HostAudioDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // Loading libjack silences its messages (see JackLibrary), before the
    // types look for a server: on a desktop without JACK each start printed
    // ten lines of them.
    JackLibrary::get();
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    // The framework's JACK type gives way to the program's, in its place.
    for (int i = 0; i < types.size(); ++i)
    {
        if (types[i]->getTypeName() == "JACK")
        {
            types.remove (i);
            types.insert (i, std::make_unique<JackDeviceType>());
            break;
        }
    }
}
