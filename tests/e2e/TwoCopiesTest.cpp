#include "tests/support/PitchMeasure.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// Two copies of the real program under PipeWire's JACK layer: both ended by
// SIGTERM at the same moment, as a desktop's logout ends them, and one that
// comes and goes while the other plays.
namespace
{
using namespace std::chrono_literals;

// A copy used to crash at exit in one round in five to ten (its JACK client
// called back into a device already freed); 30 rounds see a fault of one in
// ten with 96 % probability.
constexpr int kRounds = 30;

struct Copy
{
    vtest::TemporaryFolder home { "vc-home" };
    juce::Point<int> position;
    std::unique_ptr<vtest::RunningProgram> program;
};

// Copies whose device runs: their "in_1" port ("VirelomaCore:in_1",
// "VirelomaCore-53:in_1") is connected. The devices a copy opens and closes
// while it starts are never connected.
size_t countCopiesRunning (const vtest::PrivatePipeWire& pipewire)
{
    size_t count = 0;
    for (const auto& port : pipewire.ports (":in_1"))
        count += pipewire.connections (port).empty() ? 0 : 1;
    return count;
}

// The speech a fifth up: the pitch ratio and how near it must be.
constexpr double kPitchRatio = 1.5;
constexpr double kTolerance = 0.02 * kPitchRatio;
constexpr double kRecordSeconds = 4.0;

// Speech played into the virtual source, where a microphone's voice comes
// from, and recorded by one client in the same cycles as the first copy
// ("VirelomaCore") plays it back: channel 0 is the source as the copy hears
// it, channel 1 the copy's out_1. How much higher out_1 sounds (0 for
// silence).
double pitchRatioThroughTheSource (const vtest::PrivatePipeWire& pipewire, const std::string& folder)
{
    const std::string source = vtest::PrivatePipeWire::sourceName;
    const auto file = folder + "/recorded.wav";
    juce::File (file).deleteFile();
    vtest::Process recorder ({ "pw-jack", "jack-record", "-f", "0x10006", "-n", "2", "-t", std::to_string (kRecordSeconds), file },
                             pipewire.env(), folder + "/jack-record.log");
    vtest::Process player ({ "pw-jack", "jack-play", "-c", "3", vtest::testVoice ("speech_f_48000.wav").getFullPathName().toStdString() },
                           pipewire.env(), folder + "/jack-play.log");

    const auto connect = [&] (const std::string& from, const std::string& to) {
        EXPECT_TRUE (vtest::waitUntil ([&] { return pipewire.connect (from, to); }, 10s))
            << "cannot connect " << from << " to " << to;
    };
    const auto played = "jack-play-" + std::to_string (player.pid()) + ":out_1";
    for (const char* channel : { "input_FL", "input_FR" })
        connect (played, source + ":" + channel);
    const auto recorded = "jack-record-" + std::to_string (recorder.pid()) + ":in_";
    connect (source + ":capture_FL", recorded + "1");
    connect ("VirelomaCore:out_1", recorded + "2");

    recorder.wait (std::chrono::milliseconds (static_cast<long> (kRecordSeconds * 1000.0)) + 20s);
    const auto recording = vtest::readWav (juce::File (file));
    if (recording.getNumChannels() != 2)
        return 0.0;
    return vtest::pitchRatio (recording.getReadPointer (0), recording.getNumSamples(),
                              recording.getReadPointer (1), recording.getNumSamples(), 48000.0);
}
} // namespace

// The second copy starts while the first runs: the ports of the devices it
// opens and closes while it starts vanish before the first copy's JACK layer
// has looked them up, and PipeWire's layer reports the server's complaint as
// a shutdown of the first copy's own client, which goes on running. Each
// copy must end with status 0 and with what it keeps at exit in its own
// settings file: the window position it started at (a different one per
// copy) and the device setup and mute switch, which it writes only at exit.
TEST (TwoCopies, QuitTogetherUnderPipeWireAndKeepTheirSettings)
{
    if (! vtest::PrivatePipeWire::available())
        GTEST_SKIP() << "PipeWire is not installed (cmake/install-deps.sh installs it)";

    vtest::PrivatePipeWire pipewire;
    vtest::PrivateDisplay display;

    for (int round = 1; round <= kRounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        std::array<Copy, 2> copies;
        copies[0].position = { 40, 60 };
        copies[1].position = { 500, 300 };

        for (size_t i = 0; i < copies.size(); ++i)
        {
            auto& copy = copies[i];
            vtest::writeProgramSettings (copy.home.path(), { { "windowX", juce::String (copy.position.x) },
                                                             { "windowY", juce::String (copy.position.y) } });
            copy.program = std::make_unique<vtest::RunningProgram> (display, nullptr, copy.home.path(),
                                                                    pipewire.env(),
                                                                    std::vector<std::string> { "pw-jack" });
            ASSERT_TRUE (vtest::waitUntil ([&] { return countCopiesRunning (pipewire) == i + 1; }, 30s, 100ms))
                << "copy " << i + 1 << "'s device did not come up; copies running: " << countCopiesRunning (pipewire)
                << "\n" << copy.program->standardError();
        }

        for (auto& copy : copies)
            copy.program->process().signal (SIGTERM);

        for (size_t i = 0; i < copies.size(); ++i)
        {
            auto& copy = copies[i];
            SCOPED_TRACE ("copy " + std::to_string (i + 1));

            const auto status = copy.program->process().wait (20s);
            ASSERT_TRUE (status.has_value()) << "the copy did not end after SIGTERM";
            EXPECT_EQ (*status, 0) << copy.program->standardError();

            auto stored = vtest::readProgramSettings (copy.home.path());
            EXPECT_EQ (stored["windowX"].getIntValue(), copy.position.x);
            EXPECT_EQ (stored["windowY"].getIntValue(), copy.position.y);
            EXPECT_EQ (stored.count ("audioSetup"), 1u) << "the device setup was not stored";
            EXPECT_EQ (stored["shouldMuteInput"].toStdString(), "0");
        }

        if (HasFailure())
            break;
    }
}

// A copy plays while another one is started and quit 0.3 s after its window
// appears, again and again, as a user trying a second copy out does. Each
// time, PipeWire's JACK layer may report a shutdown to the first copy's own
// client, which goes on running; the first copy used to drop its client's
// callback then and stayed silent until it was restarted (in about one
// round in three). Its output must be the speech a fifth up after every
// round.
TEST (TwoCopies, ACopyKeepsItsSoundWhileAnotherStartsAndQuits)
{
    if (! vtest::PrivatePipeWire::available())
        GTEST_SKIP() << "PipeWire is not installed (cmake/install-deps.sh installs it)";

    // 20 rounds see a fault of one round in three with a probability of 99.9 %.
    constexpr int kRoundsWhilePlaying = 20;

    vtest::PrivatePipeWire pipewire;
    vtest::PrivateDisplay display;
    const std::string sink = vtest::PrivatePipeWire::sinkName;

    Copy first;
    vtest::writeProgramSettings (first.home.path(), { { "filterState", vtest::stateText (0.75f) } });
    first.program = std::make_unique<vtest::RunningProgram> (display, nullptr, first.home.path(), pipewire.env(),
                                                             std::vector<std::string> { "pw-jack" });
    ASSERT_TRUE (vtest::waitUntil ([&] {
        return pipewire.connections ("VirelomaCore:out_1") == std::vector<std::string> { sink + ":playback_FL" };
    }, 30s, 200ms)) << "the first copy's outputs did not come up: " << first.program->standardError();

    const auto expectShifted = [&] (const std::string& when) {
        // A recording that a busy machine spoilt is made once more; a copy
        // that lost its sound is silent in both.
        double ratio = 0.0;
        for (int recording = 1; recording <= 2; ++recording)
        {
            ratio = pitchRatioThroughTheSource (pipewire, first.home.path());
            std::cout << when << ": out_1 at " << ratio << " times the input's pitch" << std::endl;
            if (std::abs (ratio - kPitchRatio) <= kTolerance)
                return;
        }
        ADD_FAILURE() << when << ": the first copy's out_1 is at " << ratio
                      << " times the input's pitch (0: silent), not " << kPitchRatio << "; the copies' ports: "
                      << ::testing::PrintToString (pipewire.ports ("VirelomaCore"));
    };
    expectShifted ("before the second copy");

    for (int round = 1; round <= kRoundsWhilePlaying && ! HasFailure(); ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        {
            Copy second;
            second.program = std::make_unique<vtest::RunningProgram> (display, nullptr, second.home.path(), pipewire.env(),
                                                                      std::vector<std::string> { "pw-jack" });
            ASSERT_TRUE (second.program->waitForWindows (1, 60s).has_value())
                << "the second copy's window did not appear: " << second.program->standardError();
            // How long the user looks at the second copy before quitting it:
            // part of what is played out, not a wait for a state.
            std::this_thread::sleep_for (300ms);
            second.program->process().signal (SIGTERM);
            const auto status = second.program->process().wait (20s);
            ASSERT_TRUE (status.has_value()) << "the second copy did not end after SIGTERM";
            EXPECT_EQ (*status, 0) << second.program->standardError();
        }
        ASSERT_TRUE (first.program->process().running()) << "the first copy died: " << first.program->standardError();
        expectShifted ("after round " + std::to_string (round));
    }

    const auto status = first.program->pressCloseButton();
    ASSERT_TRUE (status.has_value()) << "the first copy did not end after its close button";
    EXPECT_EQ (*status, 0) << first.program->standardError();
    for (const char* report : { "Sanitizer", "runtime error" })
        EXPECT_EQ (first.program->standardError().find (report), std::string::npos) << first.program->standardError();
}
