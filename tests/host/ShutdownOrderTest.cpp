#include "tests/host/ApplicationTest.h"
#include "tests/support/ProgramHarness.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <optional>
#include <utility>

// What the program keeps for its next start is on disk before its audio
// devices close at shut-down: closing a device runs the driver's code and
// threads, and a crash there must not lose the settings.
namespace
{
using vtest::StandaloneAppTest;

// An output-only device without a thread of its own that, when it closes,
// reads the settings file as the next start would.
class RecordingDevice : public juce::AudioIODevice
{
public:
    RecordingDevice (const std::string& homeToRead, std::optional<vtest::Settings>& settingsAtClose)
        : AudioIODevice ("Recorder", "Recording"), home (homeToRead), atClose (settingsAtClose)
    {
    }

    ~RecordingDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "left", "right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        activeOutputs = outputs;
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        if (opened && ! atClose)
            atClose = vtest::readProgramSettings (home);
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == callback)
            return;
        stop();
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }

    void stop() override
    {
        if (auto* previous = std::exchange (callback, nullptr))
            previous->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    const std::string home;
    std::optional<vtest::Settings>& atClose;
    juce::BigInteger activeOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool opened = false;
};

class RecordingDeviceType : public juce::AudioIODeviceType
{
public:
    RecordingDeviceType (const std::string& homeToRead, std::optional<vtest::Settings>& settingsAtClose)
        : AudioIODeviceType ("Recording"), home (homeToRead), atClose (settingsAtClose)
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray ("Recorder");
    }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return ! asInput && dynamic_cast<RecordingDevice*> (device) != nullptr ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        // The device manager takes ownership.
        return outputName == "Recorder" ? std::make_unique<RecordingDevice> (home, atClose).release() : nullptr;
    }

private:
    const std::string home;
    std::optional<vtest::Settings>& atClose;
};
} // namespace

// The device setup, the mute switch and the window position the user left
// are in the file when the device closes; the window used to take the
// devices down before the file was written.
TEST_F (StandaloneAppTest, SettingsAreOnDiskBeforeTheDevicesClose)
{
    std::optional<vtest::Settings> settingsAtClose;

    auto& mainWindow = start();
    auto& devices = holder().deviceManager;
    devices.addAudioDeviceType (std::make_unique<RecordingDeviceType> (home.path(), settingsAtClose));
    devices.setCurrentAudioDeviceType ("Recording", true);
    ASSERT_NE (dynamic_cast<RecordingDevice*> (devices.getCurrentAudioDevice()), nullptr);

    holder().shouldMuteInput = true;
    mainWindow.setTopLeftPosition (123, 145);
    vtest::pump();

    stop();

    ASSERT_TRUE (settingsAtClose.has_value()) << "the device never closed";
    const auto atClose = [&] (const char* key) { return (*settingsAtClose)[key].toStdString(); };
    EXPECT_EQ (atClose ("windowX"), "123");
    EXPECT_EQ (atClose ("windowY"), "145");
    EXPECT_EQ (atClose ("shouldMuteInput"), "1");
    const auto setup = juce::parseXML (atClose ("audioSetup"));
    ASSERT_NE (setup, nullptr) << "no device setup in the file";
    EXPECT_EQ (setup->getStringAttribute ("deviceType").toStdString(), "Recording");
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName").toStdString(), "Recorder");
}
