#include "host/CustomStandaloneFilterApp.h"
#include "host/CustomStandalonePluginHolder.h"
#include "host/notification/Notification.h"
#include "host/SettingsComponent.h"

#include "bench/RenderSupport.h"
#include "tests/host/ApplicationTest.h"
#include "engine/PluginProcessor.h"
#include "tests/support/DesktopWindows.h"
#include "tests/host/StereoProbeProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RealParts.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Stands in for the voice processor to see what the player hands over: it
// records the loudest input sample and writes a constant on every output.
class InputProbe : public vtest::StereoProbeProcessor
{
public:
    static constexpr float kOutput = 0.5f;

    // The loudest input since the last call, and the blocks seen meanwhile.
    std::pair<float, int> takeInputPeak()
    {
        return { peak.exchange (0.0f), blocks.exchange (0) };
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        float loudest = 0.0f;
        for (int ch = 0; ch < getTotalNumInputChannels(); ++ch)
            loudest = std::max (loudest, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
        if (loudest > peak.load())
            peak.store (loudest);
        blocks.fetch_add (1);

        for (int ch = 0; ch < getTotalNumOutputChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), kOutput, buffer.getNumSamples());
    }

    const juce::String getName() const override { return "InputProbe"; }

private:
    std::atomic<float> peak { 0.0f };
    std::atomic<int> blocks { 0 };
};
} // namespace

// Each test runs the holder against its own JACK server (JUCE picks JACK when
// a server runs) and keeps its settings in a file of its own.
class PluginHolder : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto& [name, value] : jack.env())
        {
            const char* before = std::getenv (name.c_str());
            previousEnv.emplace_back (name, before != nullptr ? std::optional<std::string> (before) : std::nullopt);
            setenv (name.c_str(), value.c_str(), 1);
        }
        settings = openSettings();
    }

    // Later tests in this process must not look for this test's server.
    void TearDown() override
    {
        for (const auto& [name, value] : previousEnv)
        {
            if (value)
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        }
    }

    juce::File settingsFile() const { return juce::File (folder.path()).getChildFile ("VirelomaCore.settings"); }

    std::unique_ptr<juce::PropertiesFile> openSettings() const
    {
        return std::make_unique<juce::PropertiesFile> (settingsFile(), CustomStandaloneFilterApp::getSettingsOptions());
    }

    std::unique_ptr<CustomStandalonePluginHolder> makeHolder()
    {
        auto holder = std::make_unique<CustomStandalonePluginHolder> (strip, settings.get(), false, juce::String(), nullptr,
                                                                      juce::Array<CustomStandalonePluginHolder::PluginInOuts>(), false);
        EXPECT_EQ (holder->deviceManager.getCurrentAudioDeviceType(), "JACK");
        return holder;
    }

    // Puts an InputProbe in the holder's place of the processor.
    static InputProbe& attachProbe (CustomStandalonePluginHolder& holder)
    {
        auto probeOwner = std::make_unique<InputProbe>();
        auto& probe = *probeOwner;
        holder.deletePlugin();
        holder.processor = std::move (probeOwner);
        holder.startPlaying();
        return probe;
    }

    // Connects the program's outputs to its inputs, so that the device input
    // carries what the processor plays.
    void loopOutputsToInputs() const
    {
        for (const auto* channel : { "1", "2" })
            ASSERT_EQ (vtest::run ({ "jack_connect", std::string ("VirelomaCore:out_") + channel,
                                     std::string ("VirelomaCore:in_") + channel },
                                   jack.env())
                           .exitCode,
                       0);
    }

    // The loudest input the probe got over at least `blocks` callbacks from now on.
    static float loudestInput (InputProbe& probe, int blocks)
    {
        probe.takeInputPeak();
        float loudest = 0.0f;
        int seen = 0;
        vtest::pumpUntil ([&] {
            const auto [peak, count] = probe.takeInputPeak();
            loudest = std::max (loudest, peak);
            seen += count;
            return seen >= blocks;
        }, std::chrono::seconds (10));
        EXPECT_GE (seen, blocks) << "the device calls back";
        return loudest;
    }

    vtest::PrivateJackServer jack { 48000, 256 };
    vtest::TemporaryFolder folder { "holder" };
    Notification strip;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::vector<std::pair<std::string, std::optional<std::string>>> previousEnv;
};

TEST_F (PluginHolder, MutedInputGivesTheProcessorSilence)
{
    auto holder = makeHolder();
    EXPECT_FALSE (static_cast<bool> (holder->shouldMuteInput.getValue())) << "not muted without a stored switch";
    EXPECT_TRUE (holder->feedbackLoopPossible);

    auto& probe = attachProbe (*holder);

    // The program's outputs feed its inputs, so the device input carries the
    // probe's constant.
    loopOutputsToInputs();

    ASSERT_TRUE (vtest::pumpUntil ([&] { return loudestInput (probe, 4) > 0.4f; }, std::chrono::seconds (10)))
        << "the unmuted device input reaches the processor";

    holder->shouldMuteInput = true;
    vtest::pump (100); // the switch reaches the audio thread
    EXPECT_EQ (loudestInput (probe, 50), 0.0f) << "every input channel of every block is silent while muted";

    holder->shouldMuteInput = false;
    EXPECT_TRUE (vtest::pumpUntil ([&] { return loudestInput (probe, 4) > 0.4f; }, std::chrono::seconds (5))) << "unmuting restores the input";

    holder->shouldMuteInput = true;
    holder.reset();
    EXPECT_EQ (settings->getValue ("shouldMuteInput"), "1") << "the switch is stored at destruction";
}

TEST_F (PluginHolder, DeviceSetupAndMuteSwitchAreKeptBetweenRuns)
{
    {
        auto holder = makeHolder();
        holder.reset();
        EXPECT_TRUE (settings->containsKey ("audioSetup")) << "stored even when never chosen";
        EXPECT_EQ (settings->getValue ("audioSetup"), "") << "default devices: no explicit setup";
        EXPECT_EQ (settings->getValue ("shouldMuteInput"), "0");
    }

    {
        auto holder = makeHolder();
        // The user picks only the first input and mutes it.
        auto setup = holder->deviceManager.getAudioDeviceSetup();
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setBit (0);
        ASSERT_EQ (holder->deviceManager.setAudioDeviceSetup (setup, true), "");
        holder->shouldMuteInput = true;
        holder.reset();
    }

    const auto stored = settings->getValue ("audioSetup");
    EXPECT_FALSE (stored.containsChar ('\n')) << "one line";
    EXPECT_FALSE (stored.startsWith ("<?xml")) << "no declaration";
    const auto xml = juce::parseXML (stored);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (settings->getValue ("shouldMuteInput"), "1");

    // Next run, from the file on disk.
    ASSERT_TRUE (settings->saveIfNeeded());
    settings = openSettings();
    auto holder = makeHolder();
    EXPECT_TRUE (static_cast<bool> (holder->shouldMuteInput.getValue()));
    auto* device = holder->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    // The device sees the connections it made while opening once the server
    // reports them, which may come later, through the message loop.
    vtest::pumpUntil ([device] { return device->getActiveInputChannels().countNumberOfSetBits() == 1; }, std::chrono::seconds (5));
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 1);
}

TEST_F (PluginHolder, StateDialogsStartFromTheLastFileOrTheDocumentsFolder)
{
    auto holder = makeHolder();
    EXPECT_EQ (holder->getLastFile(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));

    const auto chosen = juce::File (folder.path()).getChildFile ("voice.state");
    settings->setValue ("lastStateFile", chosen.getFullPathName());
    EXPECT_EQ (holder->getLastFile(), chosen);
}

TEST_F (PluginHolder, StoredProcessorStateIsRestoredAndUnreadableOnesAreIgnored)
{
    OrbelantAudioProcessor reference;
    const auto defaults = vtest::stateOf (reference);
    vtool::setParameter (reference, "gain", -6.0f);
    const auto changed = vtest::stateOf (reference);
    ASSERT_NE (changed, defaults);

    juce::MemoryBlock otherProgram;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeOtherProgram"), otherProgram);

    struct Case
    {
        const char* what;
        juce::String text;
        const juce::MemoryBlock& expected;
    };
    const Case cases[] = {
        { "a saved state", changed.toBase64Encoding(), changed },
        { "zero bytes", "0.", defaults },
        { "no separator", "garbage", defaults },
        { "a count larger than its characters", "4000000000.AB", defaults },
        { "a negative count", "-4.ABCD", defaults },
        { "non-ASCII characters", juce::CharPointer_UTF8 ("8.\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"), defaults },
        { "another program's state", otherProgram.toBase64Encoding(), defaults },
        { "a truncated state", changed.toBase64Encoding().dropLastCharacters (40), defaults },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settings->setValue ("filterState", c.text);
        auto holder = makeHolder();
        EXPECT_EQ (vtest::stateOf (*holder->processor), c.expected);
    }
}

TEST_F (PluginHolder, SettingsDialogSharesTheMuteSwitch)
{
    auto holder = makeHolder();
    holder->showAudioSettingsDialog();

    auto* dialog = vtest::waitForDialog ("Audio/MIDI Settings");
    ASSERT_NE (dialog, nullptr);

    auto* content = dynamic_cast<SettingsComponent*> (dialog->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getWidth(), 500);
    EXPECT_EQ (content->getHeight(), 550);

    juce::ToggleButton* toggle = nullptr;
    for (auto* child : content->getChildren())
        if (auto* button = dynamic_cast<juce::ToggleButton*> (child))
            toggle = button;
    ASSERT_NE (toggle, nullptr);
    EXPECT_EQ (toggle->getButtonText(), "Mute audio input");
    EXPECT_EQ (toggle->getX(), 175);
    EXPECT_EQ (toggle->getWidth(), 300);

    toggle->triggerClick();
    EXPECT_TRUE (vtest::pumpUntil ([&] { return static_cast<bool> (holder->shouldMuteInput.getValue()); }, std::chrono::seconds (2)))
        << "ticking the toggle mutes the input";
    holder->shouldMuteInput = false;
    EXPECT_FALSE (toggle->getToggleState()) << "and the toggle follows the switch";

    dialog->exitModalState (0);
    EXPECT_TRUE (vtest::pumpUntil ([] { return vtest::desktopWindows<juce::DialogWindow>().isEmpty(); }, std::chrono::seconds (2)));
}

// The JACK server dies under the running program (jackd killed or
// restarted). The device closes its client: it shows no rate (the dialog's
// "0 Hz") and holds no client name. Once a server runs again, picking JACK
// again (the dialog's device type, to ALSA and back) gives the client its
// own name back, and sound goes out and comes back in through it.
TEST_F (PluginHolder, AfterTheJackServerDiedPickingJackAgainGivesItsClientAndSoundBack)
{
    auto holder = makeHolder();
    auto& probe = attachProbe (*holder);
    loopOutputsToInputs();
    ASSERT_TRUE (vtest::pumpUntil ([&] { return loudestInput (probe, 4) > 0.4f; }, std::chrono::seconds (10)))
        << "sound goes round before the server dies";

    jack.kill();
    auto* device = holder->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (vtest::pumpUntil ([&] { return device->getAvailableSampleRates().isEmpty(); }, std::chrono::seconds (20)))
        << "the device still offers " << device->getAvailableSampleRates()[0] << " Hz";
    EXPECT_FALSE (device->isPlaying());

    jack.restart (48000, 256);
    holder->deviceManager.setCurrentAudioDeviceType ("ALSA", true);
    holder->deviceManager.setCurrentAudioDeviceType ("JACK", true);
    ASSERT_EQ (holder->deviceManager.getCurrentAudioDeviceType(), "JACK");

    const std::set<std::string> ownPorts { "VirelomaCore:in_1", "VirelomaCore:in_2", "VirelomaCore:out_1",
                                           "VirelomaCore:out_2" };
    const auto ports = jack.ports ("VirelomaCore");
    EXPECT_EQ (std::set<std::string> (ports.begin(), ports.end()), ownPorts)
        << "the client has its name back, and no other client has it";
    loopOutputsToInputs();
    EXPECT_TRUE (vtest::pumpUntil ([&] { return loudestInput (probe, 4) > 0.4f; }, std::chrono::seconds (10)))
        << "sound goes round again";
}
