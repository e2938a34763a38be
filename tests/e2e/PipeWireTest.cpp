#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The real program under PipeWire's JACK layer, as a user on a PipeWire
// desktop starts it with `pw-jack`: a private PipeWire whose graph lists the
// output sink's monitor before the source, as a desktop's does. (ALSA has no
// device on the test machines; with pipewire-alsa installed the program
// would open ALSA's default instead, as the README says.)
namespace
{
using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr float kToneLevel = 0.25f;

float peakOf (const juce::AudioBuffer<float>& recording)
{
    float peak = 0.0f;
    for (int ch = 0; ch < recording.getNumChannels(); ++ch)
        peak = std::max (peak, recording.getMagnitude (ch, 0, recording.getNumSamples()));
    return peak;
}
} // namespace

TEST (PipeWire, InputsTakeTheSourceAndTheOutputDoesNotComeBack)
{
    if (! vtest::PrivatePipeWire::available())
        GTEST_SKIP() << "PipeWire is not installed (cmake/install-deps.sh installs it)";

    vtest::PrivatePipeWire pipewire;
    vtest::PrivateDisplay display;
    vtest::TemporaryFolder home ("vc-home");
    const std::string sink = vtest::PrivatePipeWire::sinkName;
    const std::string source = vtest::PrivatePipeWire::sourceName;

    // A fresh start: no settings file, so the default devices open.
    vtest::RunningProgram program (display, nullptr, home.path(), pipewire.env(), { "pw-jack" });
    ASSERT_TRUE (vtest::waitUntil ([&] { return ! pipewire.connections ("VirelomaCore:out_2").empty(); }, 30s, 200ms))
        << "the program's ports did not come up: " << program.standardError();

    const char* const channels[] = { "FL", "FR" };
    for (int i = 0; i < 2; ++i)
    {
        const auto n = std::to_string (i + 1);
        EXPECT_EQ (pipewire.connections ("VirelomaCore:in_" + n),
                   std::vector<std::string> { source + ":capture_" + channels[i] })
            << "in_" << n << " takes the source, not the sink's monitor";
        // The sink is the output, so its monitor carries what the program plays.
        EXPECT_EQ (pipewire.connections ("VirelomaCore:out_" + n),
                   std::vector<std::string> { sink + ":playback_" + channels[i] });
    }

    // A tone played into the sink, while out_1 and the sink's monitor are recorded.
    const auto tone = vtest::writeTone (home.path(), 3.0, kRate, kToneLevel);
    const auto recordingOf = [&] (const std::string& port, const std::string& name) {
        return std::make_unique<vtest::Process> (
            std::vector<std::string> { "pw-jack", "jack-record", "-f", "0x10006", "-n", "1", "-p", port, "-t", "6",
                                       home.path() + "/" + name + ".wav" },
            pipewire.env(), home.path() + "/" + name + ".log");
    };
    auto output = recordingOf ("VirelomaCore:out_%d", "out");
    auto monitor = recordingOf (sink + ":monitor_FL", "monitor");
    ASSERT_TRUE (vtest::waitUntil ([&] { return pipewire.ports ("jack-record").size() >= 2; }, 10s, 100ms));

    const auto played = vtest::run ({ "pw-play", "--target", vtest::PrivatePipeWire::sinkNode,
                                      tone.getFullPathName().toStdString() },
                                    pipewire.env(), 30s);
    EXPECT_EQ (played.exitCode, 0) << played.output;
    output->wait (20s);
    monitor->wait (20s);

    const auto atMonitor = vtest::readWav (juce::File (home.path()).getChildFile ("monitor.wav"));
    const auto atOutput = vtest::readWav (juce::File (home.path()).getChildFile ("out.wav"));
    ASSERT_GT (atMonitor.getNumSamples(), static_cast<int> (4 * kRate));
    ASSERT_GT (atOutput.getNumSamples(), static_cast<int> (4 * kRate));

    EXPECT_GT (peakOf (atMonitor), 0.9f * kToneLevel) << "the tone reached the sink";
    EXPECT_LT (peakOf (atOutput), 1.0e-3f * kToneLevel) << "the tone came back out of out_1 (60 dB below it at most)";

    const auto status = program.pressCloseButton();
    ASSERT_TRUE (status.has_value()) << "the program did not end after its close button";
    EXPECT_EQ (*status, 0) << program.standardError();
}
