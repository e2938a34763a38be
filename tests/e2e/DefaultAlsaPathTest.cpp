#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The real program on a desktop's default path: ALSA's default device is
// PipeWire's ALSA plugin (Debian 12 with pipewire-alsa), here on a private
// PipeWire through an ALSA configuration in the test's HOME. No JACK server
// is reachable, so the program opens ALSA's default device.
namespace
{
using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr float kToneLevel = 0.25f;
constexpr float kGainDb = 12.0f; // every trip round a loop would make it four times louder

const std::string kCapture = "ALSA Capture";
const std::string kPlayback = "ALSA Playback";

std::string sinkPort (const char* port) { return std::string (vtest::PrivatePipeWire::sinkNode) + ":" + port; }
std::string sourcePort (const char* port) { return std::string (vtest::PrivatePipeWire::sourceNode) + ":" + port; }

float peakOf (const juce::AudioBuffer<float>& signal, int start, int end)
{
    float peak = 0.0f;
    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
        for (int i = std::max (0, start); i < std::min (end, signal.getNumSamples()); ++i)
            peak = std::max (peak, std::isfinite (signal.getSample (ch, i)) ? std::abs (signal.getSample (ch, i)) : INFINITY);
    return peak;
}

std::string describe (const std::vector<std::string>& ports)
{
    std::string text;
    for (const auto& port : ports)
        text += (text.empty() ? "" : ", ") + port;
    return text.empty() ? "nothing" : text;
}

class DefaultAlsaPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! vtest::PrivatePipeWire::alsaAvailable())
            GTEST_SKIP() << "PipeWire or its ALSA plugin is not there (cmake/install-deps.sh, tests/CMakeLists.txt)";
        vtest::PrivatePipeWire::useAsAlsaDefault (home.path());
        vtest::writeProgramSettings (home.path(), { { "filterState", vtest::stateText (0.5f, 0.5f, kGainDb) } });
    }

    void start (bool withSource)
    {
        pipewire.emplace (withSource);
        program = std::make_unique<vtest::RunningProgram> (display, nullptr, home.path(), pipewire->env());

        // Both streams up and placed by the session manager.
        const bool linked = vtest::waitUntil ([&] {
            return ! pipewire->links (kPlayback + ":output_FL").empty() && ! pipewire->links (kCapture + ":input_FL").empty();
        }, 30s, 200ms);
        ASSERT_TRUE (linked) << "the program's ALSA streams did not come up: " << program->standardError();
        ASSERT_EQ (pipewire->links (kPlayback + ":output_FL"), std::vector<std::string> { sinkPort ("playback_FL") });
    }

    void closeCleanly()
    {
        const auto status = program->pressCloseButton();
        ASSERT_TRUE (status.has_value()) << "the program did not end after its close button";
        EXPECT_EQ (*status, 0) << program->standardError();
    }

    vtest::TemporaryFolder home { "vc-home" };
    vtest::PrivateDisplay display;
    std::optional<vtest::PrivatePipeWire> pipewire;
    std::unique_ptr<vtest::RunningProgram> program;
};
} // namespace

// With no source, WirePlumber links the program's capture to the monitor of
// the sink the program plays on. Whatever is played there must not come
// back out of the program: a 1 s tone into the sink is heard once, and then
// the sink is silent, although every trip round the loop would gain 12 dB.
TEST_F (DefaultAlsaPath, WithoutASourceTheProgramDoesNotHearItsOwnOutput)
{
    start (false);
    ASSERT_EQ (pipewire->links (kCapture + ":input_FL"), std::vector<std::string> { sinkPort ("monitor_FL") })
        << "the session manager no longer links a capture to a sink's monitor when there is no source: "
           "this test no longer shows the loop it guards against";

    const auto tone = vtest::writeTone (home.path(), 1.0, kRate, kToneLevel);
    const auto atSink = vtest::recordSink (*pipewire, home.path(), [&] {
        const auto played = vtest::run ({ "pw-play", "--target", vtest::PrivatePipeWire::sinkNode, tone.getFullPathName().toStdString() },
                                        pipewire->env(), 30s);
        EXPECT_EQ (played.exitCode, 0) << played.output;
    }, 4s);
    ASSERT_GT (atSink.getNumSamples(), static_cast<int> (4 * kRate)) << "the sink's monitor was not recorded";

    // The recording went on for four seconds after the player had played
    // its tone out: its last two seconds lie well after the tone.
    const auto length = atSink.getNumSamples();
    EXPECT_GT (peakOf (atSink, 0, length), 0.9f * kToneLevel) << "the tone reached the sink";
    EXPECT_LT (peakOf (atSink, 0, length), 1.1f * kToneLevel) << "the tone came back out of the program, louder";
    EXPECT_LT (peakOf (atSink, length - static_cast<int> (2 * kRate), length), 1.0e-3f * kToneLevel)
        << "the sink still plays two seconds after the tone: the program's output circles through its input";

    closeCleanly();
}

// With a source, the capture takes it, and what the source gives comes out
// of the program (the monitor guard leaves a real input alone).
TEST_F (DefaultAlsaPath, WithASourceTheProgramsInputTakesTheSource)
{
    start (true);
    EXPECT_EQ (pipewire->links (kCapture + ":input_FL"), std::vector<std::string> { sourcePort ("capture_FL") })
        << "the capture is linked to " << describe (pipewire->links (kCapture + ":input_FL"));
    EXPECT_EQ (pipewire->links (kCapture + ":input_FR"), std::vector<std::string> { sourcePort ("capture_FR") });

    // A player feeds the virtual source, as a microphone would (the session
    // manager does not link players to sources, so the test does).
    const auto tone = vtest::writeTone (home.path(), 3.0, kRate, kToneLevel);
    const auto atSink = vtest::recordSink (*pipewire, home.path(), [&] {
        const auto player = vtest::playIntoSource (*pipewire, tone, home.path());
        EXPECT_TRUE (player->wait (20s).has_value()) << "the player did not end";
    }, 1s);
    ASSERT_GT (atSink.getNumSamples(), static_cast<int> (2 * kRate)) << "the sink's monitor was not recorded";

    // The tone, 12 dB louder, from the program (a tenth of it is plenty to
    // tell it from silence).
    EXPECT_GT (peakOf (atSink, 0, atSink.getNumSamples()), 0.1f * kToneLevel) << "the source's tone did not come out of the program";

    closeCleanly();
}
