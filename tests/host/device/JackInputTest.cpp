#include "host/CustomStandaloneFilterApp.h"
#include "host/CustomStandalonePluginHolder.h"
#include "host/device/JackDeviceType.h"
#include "host/notification/Notification.h"
#include "host/SettingsComponent.h"

#include "tests/host/ApplicationTest.h"
#include "tests/support/DesktopWindows.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RealParts.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Which JACK client the program takes as its input when nothing names one,
// on graphs laid out as PipeWire's JACK layer lays them out: there the output
// sink's monitor ports come first, and taking them as the input feeds the
// program its own output.
namespace
{
using Port = vtest::JackClient::Port;

struct FakeClient
{
    std::string name;
    std::vector<Port> ports;
};

// How long a connection or the first blocks may take to show: a sanitized
// build on a machine busy with other suites can take seconds.
constexpr std::chrono::seconds kSettleTime { 20 };

// What each output port carries, so that a reader can tell them apart.
constexpr float kMonitorL = 0.1f, kMonitorR = 0.2f, kCaptureL = 0.3f, kCaptureR = 0.4f;

// PipeWire's null sink: physical playback ports in, then its monitor out.
FakeClient sink()
{
    return { "Test Sink", { { "playback_FL", false, true }, { "playback_FR", false, true },
                            { "monitor_FL", true, false, kMonitorL }, { "monitor_FR", true, false, kMonitorR } } };
}

// PipeWire's virtual source: its capture ports are not physical.
FakeClient virtualSource()
{
    return { "Test Source", { { "input_FL", false, true }, { "input_FR", false, true },
                              { "capture_FL", true, false, kCaptureL }, { "capture_FR", true, false, kCaptureR } } };
}

// A sound card's source: physical capture ports.
FakeClient microphone()
{
    return { "Built-in Mic", { { "capture_FL", true, true, kCaptureL }, { "capture_FR", true, true, kCaptureR } } };
}

// A card whose sink and source have one description: PipeWire shows them as
// one client, its monitor ports before its capture ports.
FakeClient card()
{
    return { "Card", { { "playback_FL", false, true }, { "playback_FR", false, true },
                       { "monitor_FL", true, false, kMonitorL }, { "monitor_FR", true, false, kMonitorR },
                       { "capture_FL", true, true, kCaptureL }, { "capture_FR", true, true, kCaptureR } } };
}

// An output that plays back on ports not named as monitors.
FakeClient speakers()
{
    return { "Speakers", { { "playback_1", false, true }, { "playback_2", false, true },
                           { "out_1", true, false, kMonitorL }, { "out_2", true, false, kMonitorR } } };
}

// The value each input channel carried in the latest block.
class InputRecorder : public juce::AudioIODeviceCallback
{
public:
    std::vector<float> latest() const
    {
        std::vector<float> values;
        for (int ch = 0; ch < channels.load(); ++ch)
            values.push_back (value[static_cast<size_t> (ch)].load());
        return values;
    }

    int blocksSeen() const { return blocks.load(); }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        const int n = std::min (numInputs, static_cast<int> (value.size()));
        for (int ch = 0; ch < n; ++ch)
            value[static_cast<size_t> (ch)].store (inputs[ch][numSamples - 1]);
        channels.store (n);
        blocks.fetch_add (1);
        for (int ch = 0; ch < numOutputs; ++ch)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override { blocks.store (0); }
    void audioDeviceStopped() override {}

private:
    std::array<std::atomic<float>, 8> value {};
    std::atomic<int> channels { 0 };
    std::atomic<int> blocks { 0 };
};
} // namespace

// A JACK server without "system" ports, so that the graph is only what each
// test builds. The holder keeps its settings in a file of the test's own.
class JackInput : public testing::Test
{
protected:
    void build (const std::vector<FakeClient>& layout)
    {
        clients.clear();
        for (const auto& client : layout)
            clients.push_back (std::make_unique<vtest::JackClient> (jack, client.name, client.ports));
    }

    std::unique_ptr<CustomStandalonePluginHolder> makeHolder()
    {
        return std::make_unique<CustomStandalonePluginHolder> (strip, settings.get(), false, juce::String(), nullptr,
                                                               juce::Array<CustomStandalonePluginHolder::PluginInOuts>(),
                                                               false);
    }

    // Every port the program's inputs are connected to.
    std::set<std::string> inputSources() const
    {
        std::set<std::string> sources;
        for (const auto& port : jack.ports ("VirelomaCore:in_"))
            for (const auto& source : jack.connections (port))
                sources.insert (source);
        return sources;
    }

    // The graph as the server lists it, with every connection, for a failure
    // message.
    std::string graph() const
    {
        std::string listing;
        for (const auto& port : jack.ports (":"))
        {
            listing += "\n  " + port;
            for (const auto& other : jack.connections (port))
                listing += "\n    -> " + other;
        }
        return listing;
    }

    // Whether JUCE's own JACK type, on this graph, would make a monitor its
    // default input: the default output's client, or a client whose first
    // channel is a monitor port. The tests below are only worth their name
    // when it would.
    static bool juceWouldTakeAMonitor()
    {
        std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        type->scanForDevices();
        const auto input = type->getDeviceNames (true)[type->getDefaultDeviceIndex (true)];
        const auto output = type->getDeviceNames (false)[type->getDefaultDeviceIndex (false)];
        std::unique_ptr<juce::AudioIODevice> device (type->createDevice ({}, input));
        return device != nullptr
               && (input == output || device->getInputChannelNames()[0].startsWith ("monitor_"));
    }

    vtest::PrivateJackServer jack { 48000, 256, 0, 0 };
    vtest::ScopedEnvironment jackEnvironment { jack.env() };
    vtest::TemporaryFolder folder { "jack-input" };
    Notification strip;
    std::unique_ptr<juce::PropertiesFile> settings = std::make_unique<juce::PropertiesFile> (
        juce::File (folder.path()).getChildFile ("VirelomaCore.settings"), CustomStandaloneFilterApp::getSettingsOptions());
    std::vector<std::unique_ptr<vtest::JackClient>> clients;
};

TEST_F (JackInput, DefaultInputIsACaptureSourceNeverAMonitor)
{
    struct Case
    {
        const char* what;
        std::vector<FakeClient> layout;
        juce::String input;
        std::set<std::string> sources;
    };
    const Case cases[] = {
        { "a sink's monitor listed before a virtual source", { sink(), virtualSource() },
          "Test Source", { "Test Source:capture_FL", "Test Source:capture_FR" } },
        { "a sound card's physical capture after both", { sink(), virtualSource(), microphone() },
          "Built-in Mic", { "Built-in Mic:capture_FL", "Built-in Mic:capture_FR" } },
        { "one client for a card's sink and source", { card() },
          "Card", { "Card:capture_FL", "Card:capture_FR" } },
        { "the output's own client, its ports not named as monitors", { speakers(), virtualSource() },
          "Test Source", { "Test Source:capture_FL", "Test Source:capture_FR" } },
        { "no source but the output's monitor", { sink() }, "", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        build (c.layout);
        ASSERT_TRUE (juceWouldTakeAMonitor());

        auto holder = makeHolder();
        EXPECT_EQ (holder->deviceManager.getCurrentAudioDeviceType(), "JACK");
        EXPECT_EQ (holder->deviceManager.getAudioDeviceSetup().inputDeviceName, c.input);
        EXPECT_TRUE (vtest::pumpUntil ([&] { return inputSources() == c.sources; }, kSettleTime))
            << "the inputs are connected to the source's capture ports and nothing else; the graph:" << graph();

        holder.reset();
        EXPECT_EQ (settings->getValue ("audioSetup"), "") << "a default is no explicit choice";
    }
}

TEST_F (JackInput, SavedSetupNamingAMonitorIsKept)
{
    build ({ sink(), virtualSource() });
    settings->setValue ("audioSetup", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"Test Sink\""
                                      " audioInputDeviceName=\"Test Sink\"/>");

    auto holder = makeHolder();
    EXPECT_EQ (holder->deviceManager.getAudioDeviceSetup().inputDeviceName, juce::String ("Test Sink"));
    EXPECT_TRUE (vtest::pumpUntil ([&] {
        return inputSources() == std::set<std::string> { "Test Sink:monitor_FL", "Test Sink:monitor_FR" };
    }, kSettleTime)) << "the user's choice, even a monitor, opens as stored; the graph:" << graph();
}

TEST_F (JackInput, SwitchingToJackInTheDialogTakesTheSource)
{
    build ({ sink(), virtualSource() });
    // The user ran on ALSA before.
    settings->setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");
    auto holder = makeHolder();
    ASSERT_EQ (holder->deviceManager.getCurrentAudioDeviceType(), "ALSA");

    holder->showAudioSettingsDialog();
    auto* dialog = vtest::waitForDialog ("Audio/MIDI Settings");
    ASSERT_NE (dialog, nullptr);

    // The device type box: the combo box that offers JACK.
    std::function<juce::ComboBox* (juce::Component&)> findTypeBox = [&findTypeBox] (juce::Component& parent) -> juce::ComboBox* {
        for (auto* child : parent.getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                for (int i = 0; i < box->getNumItems(); ++i)
                    if (box->getItemText (i) == "JACK")
                        return box;
            if (auto* found = findTypeBox (*child))
                return found;
        }
        return nullptr;
    };
    auto* typeBox = findTypeBox (*dialog->getContentComponent());
    ASSERT_NE (typeBox, nullptr);
    for (int i = 0; i < typeBox->getNumItems(); ++i)
        if (typeBox->getItemText (i) == "JACK")
            typeBox->setSelectedId (typeBox->getItemId (i), juce::sendNotificationSync);

    EXPECT_EQ (holder->deviceManager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (holder->deviceManager.getAudioDeviceSetup().inputDeviceName, juce::String ("Test Source"));
    EXPECT_TRUE (vtest::pumpUntil ([&] {
        return inputSources() == std::set<std::string> { "Test Source:capture_FL", "Test Source:capture_FR" };
    }, kSettleTime)) << "the graph:" << graph();

    dialog->exitModalState (0);
    EXPECT_TRUE (vtest::pumpUntil ([] { return vtest::desktopWindows<juce::DialogWindow>().isEmpty(); }, std::chrono::seconds (2)));
}

// A client with both monitor and capture ports lists its capture channels
// first, and hands every channel over in that order, whichever are open.
TEST_F (JackInput, ChannelsOfAClientWithMonitorsListCaptureFirst)
{
    build ({ card() });
    JackDeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("Card", "Card"));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getInputChannelNames(),
               juce::StringArray ({ "capture_FL", "capture_FR", "monitor_FL", "monitor_FR" }));

    struct Case
    {
        const char* what;
        int channelBits;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { "the first two", 0b0011, { kCaptureL, kCaptureR } },
        { "all four", 0b1111, { kCaptureL, kCaptureR, kMonitorL, kMonitorR } },
        { "a monitor and a capture channel", 0b0110, { kCaptureR, kMonitorL } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::BigInteger inputs, outputs;
        inputs.setBitRangeAsInt (0, 4, static_cast<unsigned int> (c.channelBits));
        outputs.setRange (0, 2, true);
        ASSERT_EQ (device->open (inputs, outputs, 48000.0, 256), "");

        InputRecorder recorder;
        device->start (&recorder);
        EXPECT_TRUE (vtest::pumpUntil ([&] {
            return device->getActiveInputChannels() == inputs && recorder.blocksSeen() > 4;
        }, kSettleTime)) << recorder.blocksSeen() << " blocks, active inputs "
                          << device->getActiveInputChannels().toString (2) << "; the graph:" << graph();
        EXPECT_EQ (recorder.latest(), c.expected);
        device->close();
    }
}
