#include "host/CustomStandaloneFilterApp.h"
#include "host/CustomStandalonePluginHolder.h"
#include "host/notification/Notification.h"

#include "tests/host/StereoProbeProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RealParts.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

// The device's block size changing under the running holder: a JACK server
// runs its clients at whatever buffer size it is set to, and PipeWire
// changes its quantum whenever some program asks for a lower latency.
namespace
{
using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr int kPreparedSize = 512;

// A device that calls back only when the test says so, with blocks of any
// size, and whose output ports can be "disconnected" as a JACK user does:
// it then reports no active outputs after its next start.
class ScriptedDevice : public juce::AudioIODevice
{
public:
    ScriptedDevice() : AudioIODevice ("Scripted", "Scripted") {}

    juce::StringArray getOutputChannelNames() override { return { "out 1", "out 2" }; }
    juce::StringArray getInputChannelNames() override { return { "in 1", "in 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { kRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { kPreparedSize }; }
    int getDefaultBufferSize() override { return kPreparedSize; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        openInputs = inputs;
        openOutputs = outputs;
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == callback)
            return;
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        auto* previous = std::exchange (callback, newCallback);
        if (previous != nullptr)
            previous->audioDeviceStopped();
    }

    void stop() override { start (nullptr); }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return kRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveInputChannels() const override { return openInputs; }
    juce::BigInteger getActiveOutputChannels() const override { return outputsConnected ? openOutputs : juce::BigInteger(); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Stops and starts again with the same callback, as JUCE's JACK device
    // does when the connections of its ports change.
    void restart()
    {
        auto* running = callback;
        stop();
        start (running);
    }

    // One callback of `size` samples; input channel c carries (c + 1) / 10 +
    // i / 1e6 at sample i, so each sample can be told from the others.
    // Returns what the outputs carried afterwards.
    std::vector<std::vector<float>> callBack (int size)
    {
        const int ins = getActiveInputChannels().countNumberOfSetBits();
        const int outs = getActiveOutputChannels().countNumberOfSetBits();
        std::vector<std::vector<float>> inputs (static_cast<size_t> (ins), std::vector<float> (static_cast<size_t> (size)));
        std::vector<std::vector<float>> outputs (static_cast<size_t> (outs), std::vector<float> (static_cast<size_t> (size), -1.0f));
        for (int c = 0; c < ins; ++c)
            for (int i = 0; i < size; ++i)
                inputs[static_cast<size_t> (c)][static_cast<size_t> (i)] = inputValue (c, i);

        std::vector<const float*> in;
        std::vector<float*> out;
        for (auto& channel : inputs)
            in.push_back (channel.data());
        for (auto& channel : outputs)
            out.push_back (channel.data());
        callback->audioDeviceIOCallbackWithContext (in.data(), ins, out.data(), outs, size, {});
        return outputs;
    }

    static float inputValue (int channel, int sample)
    {
        return static_cast<float> (channel + 1) * 0.1f + static_cast<float> (sample) * 1.0e-6f;
    }

    int bufferSize = kPreparedSize;
    bool outputsConnected = true;

private:
    bool opened = false;
    juce::BigInteger openInputs, openOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class ScriptedDeviceType : public juce::AudioIODeviceType
{
public:
    ScriptedDeviceType() : AudioIODeviceType ("Scripted") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Scripted" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    // The device manager takes ownership of what this returns.
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        return std::make_unique<ScriptedDevice>().release();
    }
};

// Stands in for the voice processor: it adds kOffset to every sample of
// every channel, and remembers the largest block it was handed since it was
// last prepared and for which size that was.
class BlockProbe : public vtest::StereoProbeProcessor
{
public:
    static constexpr float kOffset = 0.5f;

    void prepareToPlay (double, int samplesPerBlock) override
    {
        prepared = samplesPerBlock;
        largest = 0;
        samples = 0;
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        largest = std::max (largest.load(), buffer.getNumSamples());
        samples += buffer.getNumSamples();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, buffer.getSample (ch, i) + kOffset);
    }

    std::atomic<int> prepared { 0 }, largest { 0 }, samples { 0 };

    const juce::String getName() const override { return "BlockProbe"; }
};

std::unique_ptr<CustomStandalonePluginHolder> makeHolder (const NotificationMediator& strip, juce::PropertySet& settings)
{
    return std::make_unique<CustomStandalonePluginHolder> (strip, &settings, false, juce::String(), nullptr,
                                                           juce::Array<CustomStandalonePluginHolder::PluginInOuts>(), false);
}
} // namespace

// Until the device is started again, a block larger than the size the
// holder prepared for reaches the processor (and the framework's player,
// whose buffers have that size) in pieces no larger than it, each piece at
// its place in the block. The crash this guards against: both outputs
// disconnected, so the player copies the inputs into its own buffers of the
// prepared size, and then the server's buffer grows.
TEST (PluginHolderBlocks, ABlockLargerThanPreparedReachesTheProcessorInPiecesOfThePreparedSize)
{
    vtest::TemporaryFolder folder { "holder-blocks" };
    juce::PropertiesFile settings (juce::File (folder.path()).getChildFile ("VirelomaCore.settings"),
                                   CustomStandaloneFilterApp::getSettingsOptions());
    Notification strip;
    auto holder = makeHolder (strip, settings);

    holder->deviceManager.addAudioDeviceType (std::make_unique<ScriptedDeviceType>());
    holder->deviceManager.setCurrentAudioDeviceType ("Scripted", true);
    auto* device = dynamic_cast<ScriptedDevice*> (holder->deviceManager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 2);

    auto probeOwner = std::make_unique<BlockProbe>();
    auto& probe = *probeOwner;
    holder->deletePlugin();
    holder->processor = std::move (probeOwner);
    holder->startPlaying();

    struct Case
    {
        const char* what;
        bool outputsConnected;
        bool muted;
        int blockSize;
    };
    // A muted case without outputs comes after one with them, which shows
    // that the switch has reached the callback.
    const Case cases[] = {
        { "four times the size, outputs connected", true, false, 4 * kPreparedSize },
        { "not a multiple of the size", true, false, 1000 },
        { "both outputs disconnected", false, false, 4 * kPreparedSize },
        { "outputs connected, input muted", true, true, 8 * kPreparedSize },
        { "both outputs disconnected, input muted", false, true, 1000 },
        { "a smaller block", true, false, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        holder->shouldMuteInput = c.muted;
        device->bufferSize = kPreparedSize;
        device->outputsConnected = c.outputsConnected;
        device->restart();
        ASSERT_EQ (probe.prepared.load(), kPreparedSize);

        // The mute switch reaches the audio side through the message loop:
        // wait until a block shows it.
        if (c.outputsConnected)
        {
            ASSERT_TRUE (vtest::pumpUntil ([&] {
                const bool silent = device->callBack (kPreparedSize)[0][1] == BlockProbe::kOffset;
                return silent == c.muted;
            }, 5s)) << "the mute switch did not reach the callback";
        }

        // The server's buffer changes; the device has not been started again.
        device->bufferSize = c.blockSize;
        const int samplesBefore = probe.samples.load();
        const auto outputs = device->callBack (c.blockSize);

        EXPECT_LE (probe.largest.load(), kPreparedSize) << "the processor got a block larger than it was prepared for";
        EXPECT_EQ (probe.samples.load() - samplesBefore, c.blockSize) << "every sample went through the processor";

        ASSERT_EQ (outputs.size(), c.outputsConnected ? 2u : 0u);
        for (size_t channel = 0; channel < outputs.size(); ++channel)
        {
            int wrong = 0, firstWrong = -1;
            for (int i = 0; i < c.blockSize; ++i)
            {
                const float expected = (c.muted ? 0.0f : ScriptedDevice::inputValue (static_cast<int> (channel), i))
                                       + BlockProbe::kOffset;
                if (outputs[channel][static_cast<size_t> (i)] != expected && wrong++ == 0)
                    firstWrong = i;
            }
            EXPECT_EQ (wrong, 0) << "out " << channel + 1 << ": samples not processed at their place, the first at "
                                 << firstWrong;
        }
    }

    holder->deviceManager.closeAudioDevice();
}

// JUCE's JACK device registers no callback for the server's buffer size or
// rate and calls back with whatever size the server runs at. The program's
// JACK device notices a change and starts again, so that the processor is
// prepared for the new size.
class JackDeviceChange : public testing::Test
{
protected:
    vtest::PrivateJackServer jack { 48000, 256 };
    vtest::ScopedEnvironment jackEnvironment { jack.env() };
    vtest::TemporaryFolder folder { "jack-change" };
    Notification strip;
    juce::PropertiesFile settings { juce::File (folder.path()).getChildFile ("VirelomaCore.settings"),
                                    CustomStandaloneFilterApp::getSettingsOptions() };
};

TEST_F (JackDeviceChange, ServerBufferSizeChangePreparesTheProcessorAgain)
{
    auto holder = makeHolder (strip, settings);
    ASSERT_EQ (holder->deviceManager.getCurrentAudioDeviceType(), "JACK");
    auto& processor = *holder->processor;
    ASSERT_TRUE (vtest::pumpUntil ([&] { return processor.getBlockSize() == 256; }, 20s));

    for (const int size : { 1024, 64, 2048 })
    {
        SCOPED_TRACE (size);
        ASSERT_TRUE (jack.setBufferSize (size));
        EXPECT_TRUE (vtest::pumpUntil ([&] { return processor.getBlockSize() == size; }, 20s))
            << "the processor is still prepared for " << processor.getBlockSize() << " samples";
        EXPECT_EQ (holder->deviceManager.getAudioDeviceSetup().bufferSize, size);
        EXPECT_TRUE (holder->deviceManager.getCurrentAudioDevice()->isPlaying());
    }
}
