#include "host/device/HostAudioDeviceManager.h"

#include "host/device/JackDeviceType.h"

#include <dlfcn.h>

#include <memory>

namespace
{
void ignoreJackError (const char*) {}

// libjack writes "Cannot connect to server socket", "jack server is not
// running or cannot be started" and more on standard error whenever a client
// finds no server, and the device types look for one at every start (twice):
// on a desktop without JACK each start printed ten lines of it. JUCE's device
// installs a handler of its own that says nothing once it opens; this does the
// same from the start. Under `pw-jack` the same name is PipeWire's library.
void silenceJackErrors()
{
    void* handle = dlopen ("libjack.so.0", RTLD_LAZY);
    if (handle == nullptr)
        handle = dlopen ("libjack.so", RTLD_LAZY);
    if (handle == nullptr)
        return;

    // Kept loaded for the life of the program, as JUCE keeps its handle.
    using SetErrorFunction = void (*) (void (*) (const char*));
    if (auto setErrorFunction = reinterpret_cast<SetErrorFunction> (dlsym (handle, "jack_set_error_function")))
        setErrorFunction (ignoreJackError);
}
} // namespace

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
    silenceJackErrors();
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    for (int i = 0; i < types.size(); ++i)
    {
        if (types[i]->getTypeName() == "JACK")
        {
            std::unique_ptr<juce::AudioIODeviceType> juceJack (types.removeAndReturn (i));
            types.insert (i, std::make_unique<JackDeviceType> (std::move (juceJack)));
            break;
        }
    }
}
