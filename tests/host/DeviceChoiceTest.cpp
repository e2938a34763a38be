#include "host/CustomStandalonePluginHolder.h"
#include "host/SettingsFile.h"
#include "host/notification/Notification.h"
#include "tests/host/ApplicationTest.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

// Which devices the program opens at start, and that what the user sets up
// reaches the settings file while the program runs.
namespace
{
using namespace std::chrono_literals;
using vtest::StandaloneAppTest;

// Longer than the settings file's delayed save (3 s), with room for a busy machine.
constexpr auto kSaveTime = 15s;

// An ALSA configuration whose default device opens (ALSA's null device), as
// ALSA's default does on a desktop: the program then has a device of the
// first type in the list, and JACK comes first only by choice. The test
// machines have no ALSA device of their own.
juce::File alsaConfigWithADefaultDevice (const vtest::TemporaryFolder& folder)
{
    const auto file = juce::File (folder.path()).getChildFile ("alsa.conf");
    EXPECT_TRUE (file.replaceWithText ("pcm.!default { type null }\n"));
    return file;
}
} // namespace

// With a JACK server reachable and no stored device setup, the program opens
// JACK, as under `pw-jack` on a desktop whose ALSA default is PipeWire's;
// otherwise ALSA's default as before, and a stored choice as stored.
TEST (DeviceChoice, JackComesFirstWhenReachableUnlessAnotherChoiceIsStored)
{
    vtest::PrivateJackServer jack { 48000, 256 };
    vtest::TemporaryFolder folder { "devices" };
    vtest::ScopedEnvironment alsa ({ { "ALSA_CONFIG_PATH", alsaConfigWithADefaultDevice (folder).getFullPathName().toStdString() } });

    struct Case
    {
        const char* what;
        bool serverReachable;
        const char* storedSetup; // nullptr: none
        const char* expectedType;
    };
    const Case cases[] = {
        { "a reachable server, nothing stored", true, nullptr, "JACK" },
        { "a reachable server, ALSA stored", true, "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Default ALSA Output\" "
                                                   "audioInputDeviceName=\"Default ALSA Input\"/>", "ALSA" },
        { "no server, nothing stored", false, nullptr, "ALSA" },
        { "no server, JACK stored", false, "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                           "audioInputDeviceName=\"system\"/>", "ALSA" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto env = jack.env();
        if (! c.serverReachable)
            env = { { "JACK_DEFAULT_SERVER", "vc-no-server-here" } };
        vtest::ScopedEnvironment server (env);

        const auto file = juce::File (folder.path()).getChildFile (juce::String (c.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz"));
        SettingsFile settings (file, SettingsFile::Access::readWrite, -1);
        if (c.storedSetup != nullptr)
            settings.setValue ("audioSetup", c.storedSetup);

        Notification strip;
        {
            CustomStandalonePluginHolder holder (strip, &settings, false, {}, nullptr, {}, false);
            EXPECT_EQ (holder.deviceManager.getCurrentAudioDeviceType(), juce::String (c.expectedType));
            EXPECT_NE (holder.deviceManager.getCurrentAudioDevice(), nullptr) << "no device is open";
        }

        if (c.storedSetup == nullptr)
        {
            EXPECT_EQ (settings.getValue ("audioSetup"), "") << "a default is no stored choice";
        }
    }
}

// The device setup and the mute switch are written by the delayed save while
// the program runs, so a crash or SIGKILL keeps them; they used to be stored
// only when the program quit.
TEST_F (StandaloneAppTest, DeviceSetupAndMuteSwitchAreSavedWhileTheProgramRuns)
{
    start();
    auto& devices = holder().deviceManager;
    // A type other than the current one, chosen as in the dialog.
    const juce::String chosen = devices.getCurrentAudioDeviceType() == "JACK" ? "ALSA" : "JACK";
    devices.setCurrentAudioDeviceType (chosen, true);
    holder().shouldMuteInput = true;

    std::unique_ptr<juce::PropertiesFile> onDisk;
    const bool saved = vtest::pumpUntil ([&] {
        onDisk = readSettings();
        return onDisk->getValue ("shouldMuteInput") == "1"
               && onDisk->getValue ("audioSetup").contains ("deviceType=\"" + chosen + "\"");
    }, kSaveTime);

    EXPECT_TRUE (saved) << "the file on disk holds shouldMuteInput=\"" << onDisk->getValue ("shouldMuteInput")
                        << "\", audioSetup=\"" << onDisk->getValue ("audioSetup") << "\"";
}
