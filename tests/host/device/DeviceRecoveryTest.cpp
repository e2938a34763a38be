#include "host/CustomStandalonePluginHolder.h"
#include "host/SettingsFile.h"
#include "host/device/DeviceRecovery.h"
#include "host/notification/Notification.h"
#include "tests/host/device/BlockCounter.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

// The holder's device on PipeWire's ALSA plugin, in this process, while the
// sound server goes and comes back: the failed device is closed, the same
// devices open again once the server is back, and the user's stored choice
// stays as it was; a choice the user makes meanwhile is left alone.
namespace
{
using namespace std::chrono_literals;

// A sanitized build on a machine busy with other suites can take seconds to
// open a device.
constexpr auto kSettleTime = 30s;

// The devices a user picks in the dialog on that desktop, as the program
// stores them.
const juce::String kStoredSetup = vtest::PrivatePipeWire::alsaDefaultSetup();

class DeviceRecoveryOnPipeWire : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! vtest::PrivatePipeWire::alsaAvailable())
            GTEST_SKIP() << "PipeWire or its ALSA plugin is not there (cmake/install-deps.sh, tests/CMakeLists.txt)";

        pipewire.emplace (true);
        const auto alsaConfig = juce::File (folder.path()).getChildFile ("alsa.conf");
        ASSERT_TRUE (alsaConfig.replaceWithText (vtest::PrivatePipeWire::alsaConfiguration()));
        auto env = pipewire->env();
        env.emplace_back ("ALSA_CONFIG_PATH", alsaConfig.getFullPathName().toStdString());
        env.emplace_back ("JACK_DEFAULT_SERVER", "vc-no-server-here");
        environment.emplace (env);

        settings = std::make_unique<SettingsFile> (juce::File (folder.path()).getChildFile ("settings"),
                                                   SettingsFile::Access::readWrite, -1);
        settings->setValue ("audioSetup", kStoredSetup);
        holder = std::make_unique<CustomStandalonePluginHolder> (strip, settings.get(), false, juce::String(), nullptr,
                                                                 juce::Array<CustomStandalonePluginHolder::PluginInOuts>(), false);
        holder->deviceManager.addAudioCallback (&counter);
        ASSERT_EQ (devices().getCurrentAudioDeviceType(), "ALSA");
        ASSERT_TRUE (runs()) << "ALSA's default device did not run through PipeWire";
    }

    void TearDown() override
    {
        if (holder != nullptr)
            holder->deviceManager.removeAudioCallback (&counter);
        holder.reset();
    }

    juce::AudioDeviceManager& devices() { return holder->deviceManager; }

    // Whether a device is open and calls back.
    bool runs()
    {
        return vtest::pumpUntil ([&] { return devices().getCurrentAudioDevice() != nullptr && counter.blocks() > 10; },
                                 kSettleTime);
    }

    // Stops the server and waits until the failed device is closed.
    void loseTheServer()
    {
        pipewire->stop();
        EXPECT_TRUE (vtest::pumpUntil ([&] { return devices().getCurrentAudioDevice() == nullptr; }, kSettleTime))
            << "the failed device is still open";
    }

    vtest::TemporaryFolder folder { "vc-recovery" };
    std::optional<vtest::PrivatePipeWire> pipewire;
    std::optional<vtest::ScopedEnvironment> environment;
    Notification strip;
    std::unique_ptr<SettingsFile> settings;
    vtest::BlockCounter counter;
    std::unique_ptr<CustomStandalonePluginHolder> holder;
};
} // namespace

TEST_F (DeviceRecoveryOnPipeWire, TheFailedDeviceClosesAndTheSameDevicesOpenOnceTheServerIsBack)
{
    const auto setup = devices().getAudioDeviceSetup();

    loseTheServer();
    EXPECT_EQ (devices().getCurrentAudioDeviceType(), "ALSA");
    EXPECT_EQ (settings->getValue ("audioSetup"), kStoredSetup) << "the closed device is still the user's choice";

    // While there is no server the attempts to open it fail (the first two
    // come within this time), and a later one opens it once the server is back.
    const auto attempts = std::chrono::milliseconds (3 * DeviceRecovery::firstRetryMs + 500);
    EXPECT_FALSE (vtest::pumpUntil ([&] { return devices().getCurrentAudioDevice() != nullptr; }, attempts))
        << "a device opened without a server";
    pipewire->start();
    ASSERT_TRUE (runs()) << "the device did not open again";
    EXPECT_EQ (devices().getAudioDeviceSetup().outputDeviceName, setup.outputDeviceName);
    EXPECT_EQ (devices().getAudioDeviceSetup().inputDeviceName, setup.inputDeviceName);
    EXPECT_EQ (devices().getCurrentAudioDevice()->getCurrentSampleRate(), setup.sampleRate);
    EXPECT_EQ (devices().getCurrentAudioDevice()->getCurrentBufferSizeSamples(), setup.bufferSize);
    EXPECT_EQ (settings->getValue ("audioSetup"), kStoredSetup) << "opening it again is no choice of the user's";

    // And once more: a second restart is recovered from as well.
    pipewire->restart();
    EXPECT_TRUE (runs()) << "the device did not open again after a second restart";
}

TEST_F (DeviceRecoveryOnPipeWire, AChoiceTheUserMakesMeanwhileIsLeftAlone)
{
    loseTheServer();

    // The user switches to JACK in the dialog; no JACK server runs.
    devices().setCurrentAudioDeviceType ("JACK", true);
    pipewire->start();

    // Longer than the longest wait between two attempts.
    const bool reopened = vtest::pumpUntil ([&] { return devices().getCurrentAudioDeviceType() != "JACK"
                                                         || devices().getCurrentAudioDevice() != nullptr; },
                                            std::chrono::milliseconds (DeviceRecovery::longestRetryMs + 2000));
    EXPECT_FALSE (reopened) << "the recovery opened " << devices().getCurrentAudioDeviceType() << " over the user's choice";
    EXPECT_TRUE (settings->getValue ("audioSetup").contains ("deviceType=\"JACK\""));
}
