#include "tests/support/PitchMeasure.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include "tests/support/Screenshot.h"

#include <array>
#include <cmath>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// Two copies of the real program at once: under PipeWire's JACK layer,
// both ended by SIGTERM at the same moment, as a desktop's logout ends
// them, and one that comes and goes while the other plays; and sharing one
// settings file, each changing something else.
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

std::string describe (const vtest::Settings& settings)
{
    std::string text;
    for (const auto& [key, value] : settings)
        text += " " + key.toStdString() + "=" + (key == "windowX" || key == "windowY" || key == "shouldMuteInput"
                                                     ? value.toStdString()
                                                     : "(" + std::to_string (value.length()) + " characters)");
    return text.empty() ? " (nothing)" : text;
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
    const auto player = vtest::playIntoSource (pipewire, vtest::testVoice ("speech_f_48000.wav"), folder);

    const auto connect = [&] (const std::string& from, const std::string& to) {
        EXPECT_TRUE (vtest::waitUntil ([&] { return pipewire.connect (from, to); }, 10s))
            << "cannot connect " << from << " to " << to;
    };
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

// Copies A and B start on one settings file at the same window position. B's
// window is moved and its input muted, and B quits on SIGTERM; then a pitch is
// typed into A and A quits by its close button. A's close button stores its
// processor state, and its quit stores its window position, device setup and
// mute switch once more; those never changed in A, so B's stay in the file.
// (A's quit used to write its own position and mute switch over B's.)
TEST (TwoCopies, TheCopyQuittingLastKeepsWhatTheOtherChanged)
{
    // B moves within the screen's left half, beside A: a menu opened there
    // opens to the right of the click, where the item's place below lies.
    const juce::Point<int> start { 300, 100 }, moved { 560, 400 };
    // 130 % typed into the pitch box.
    constexpr double kTypedPitch = 0.65;

    vtest::PrivateDisplay display;
    vtest::PrivateJackServer jack { 48000, 512 };
    vtest::TemporaryFolder home { "vc-home" };
    vtest::writeProgramSettings (home.path(), { { "windowX", juce::String (start.x) },
                                                { "windowY", juce::String (start.y) } });
    const auto stored = [&] { return vtest::readProgramSettings (home.path()); };

    vtest::RunningProgram a (display, &jack, home.path());
    ASSERT_TRUE (a.waitForWindows (1)) << "A's window did not appear\n" << a.standardError();
    vtest::RunningProgram b (display, &jack, home.path());
    const auto bWindow = b.waitForWindows (1);
    ASSERT_TRUE (bWindow) << "B's window did not appear\n" << b.standardError();

    // B's window lies on top of A's; it moves away.
    b.moveWindow (*bWindow, moved.x, moved.y);
    ASSERT_TRUE (vtest::waitUntil ([&] {
        const auto main = b.window ("");
        return main && main->x == moved.x && main->y == moved.y;
    }, 10s)) << "B's window did not move; B's " << b.describeWindows();

    // B's "Mute audio input", in its audio settings dialog; its delayed save
    // writes it.
    std::optional<vtest::WindowGeometry> dialog;
    ASSERT_TRUE (b.pickFromMenu ({ moved.x + 38, moved.y + 15 },  // Options
                                 { moved.x + 100, moved.y + 27 }, // Audio Settings...
                                 [&] { return (dialog = b.window ("Audio/MIDI Settings")).has_value(); }))
        << "B's audio settings dialog did not open; B's " << b.describeWindows();
    ASSERT_TRUE (b.activate (*dialog)) << "B's dialog is not the active window";
    // The switch's box: the first row of the dialog's content, from 35 % of its width.
    b.click (dialog->x + 188, dialog->y + vtest::kTitleBar + 25);
    ASSERT_TRUE (vtest::waitUntil ([&] { return stored()["shouldMuteInput"] == "1"; }, 20s, 100ms))
        << "B's mute switch did not reach the file, which holds" << describe (stored());

    b.process().signal (SIGTERM);
    const auto bStatus = b.process().wait (20s);
    ASSERT_TRUE (bStatus.has_value()) << "B did not end after SIGTERM";
    EXPECT_EQ (*bStatus, 0) << b.standardError();
    const vtest::Settings afterB = stored();
    ASSERT_EQ (afterB.count ("windowX") + afterB.count ("windowY"), 2u) << "the file holds" << describe (afterB);
    ASSERT_EQ (juce::Point<int> (afterB.at ("windowX").getIntValue(), afterB.at ("windowY").getIntValue()), moved)
        << "B's quit did not store its window position; the file holds" << describe (afterB);

    // 130 typed into A's pitch box; the close button comes once A's fader shows it.
    const auto main = a.window ("");
    ASSERT_TRUE (main.has_value()) << "A's main window is gone; A's " << a.describeWindows();
    ASSERT_EQ (juce::Point<int> (main->x, main->y), start);
    // A window that is not the active one (B's was) opens the box on a click
    // but takes no keys.
    ASSERT_TRUE (a.activate (*main)) << "A's window is not the active one";
    a.click (main->x + vtest::kPitchText.x, main->y + vtest::kPitchText.y);
    a.typeIntoTextBox (*main, "130");
    juce::Image shot;
    const auto mainImage = [&] {
        return vtest::screenshot (display.name()).getClippedImage ({ main->x, main->y, main->width, main->height });
    };
    const bool typed = vtest::waitUntil ([&] { return vtest::pitchThumbAt (shot = mainImage(), kTypedPitch); }, 20s, 100ms);
    if (! typed)
        vtest::saveScreenshot (shot, "two-copies-pitch-typed");
    ASSERT_TRUE (typed) << "A's pitch fader does not show 130 %; the window as it is: two-copies-pitch-typed.png";
    const auto aStatus = a.pressCloseButton();
    ASSERT_TRUE (aStatus.has_value()) << "A did not end after its close button; A's " << a.describeWindows();
    EXPECT_EQ (*aStatus, 0) << a.standardError();

    auto after = stored();
    EXPECT_EQ (after["windowX"], juce::String (moved.x)) << "the file holds" << describe (after);
    EXPECT_EQ (after["windowY"], juce::String (moved.y)) << "the file holds" << describe (after);
    EXPECT_EQ (after["shouldMuteInput"], "1") << "the file holds" << describe (after);
    EXPECT_NEAR (vtest::pitchInStateText (after["filterState"]), kTypedPitch, 0.01) << "A's pitch was not stored";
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
