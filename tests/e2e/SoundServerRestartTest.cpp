#include "tests/support/PitchMeasure.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

// The real program on a desktop's default path (ALSA's default device is
// PipeWire's ALSA plugin, as in DefaultAlsaPathTest) while PipeWire and
// WirePlumber restart under it, as users restart them when the desktop's
// sound misbehaves. The plugin's streams fail for good then; a program whose
// device thread went on calling into them used a whole core, grew its memory
// by hundreds of megabytes a second, and stayed silent.
namespace
{
using namespace std::chrono_literals;

// How long the program is watched after the restart begins.
constexpr auto kWatch = 30s;

// The bounds. A program that drives the failed streams on grew by 200 MB
// within 1.5 s here (within 0.4 s under the sanitizers), on to gigabytes,
// and used a whole core. One that closes the failed device in time grows by
// 10 MB (60 MB under the sanitizers, whose allocator holds freed memory
// back), and running again at 44.1 kHz it uses 5 % of a core (7 % under
// the sanitizers).
constexpr long kMemoryGrowthKb = 200 * 1024;
constexpr double kCpuShare = 0.3;

constexpr double kPitchRatio = 1.5;
constexpr double kTolerance = 0.02 * kPitchRatio;
constexpr const char* kSpeech = "speech_f_48000.wav";

// The devices a user picks in the dialog on that desktop, as the program
// stores them.
const juce::String kStoredSetup = vtest::PrivatePipeWire::alsaDefaultSetup();

const std::string kCapture = "ALSA Capture";
const std::string kPlayback = "ALSA Playback";

// A value of /proc/PID/status in kB (VmRSS, VmHWM), or -1.
long statusKb (pid_t pid, const char* key)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (key, 0) == 0 && line.size() > std::strlen (key) && line[std::strlen (key)] == ':')
            return std::atol (line.c_str() + std::strlen (key) + 1);
    return -1;
}

bool streamsLinked (const vtest::PrivatePipeWire& pipewire)
{
    return ! pipewire.links (kPlayback + ":output_FL").empty() && ! pipewire.links (kCapture + ":input_FL").empty();
}

// Speech into the source, through the program, comes out of the sink 1.5
// times higher. The program may come back a moment after its streams show
// in the graph, and a loaded machine stretches that moment, so a recording
// that is not shifted yet is made again, a few times; a program that stayed
// silent is unshifted in every one.
void expectShifted (const vtest::PrivatePipeWire& pipewire, const std::string& folder)
{
    const auto speech = vtest::readWav (vtest::testVoice (kSpeech));
    ASSERT_GT (speech.getNumSamples(), 0);

    constexpr int kRecordings = 3;
    for (int recording = 1;; ++recording)
    {
        const auto atSink = vtest::recordSink (pipewire, folder, [&] {
            const auto player = vtest::playIntoSource (pipewire, vtest::testVoice (kSpeech), folder);
            EXPECT_TRUE (player->wait (30s).has_value()) << "the player did not end";
        }, 1s);
        ASSERT_GT (atSink.getNumSamples(), speech.getNumSamples()) << "the sink's monitor was not recorded";

        // The recording starts before the player: the speech comes out a
        // few seconds into it at most.
        const double ratio = vtest::pitchRatio (speech.getReadPointer (0), speech.getNumSamples(),
                                                atSink.getReadPointer (0), atSink.getNumSamples(), 48000.0, 8.0);
        std::cout << "recording " << recording << ": " << ratio << " times the speech's pitch" << std::endl;
        if (std::abs (ratio - kPitchRatio) <= kTolerance)
            return;
        if (recording == kRecordings)
        {
            EXPECT_NEAR (ratio, kPitchRatio, kTolerance) << "the speech did not come out shifted, " << kRecordings << " times";
            return;
        }
    }
}
} // namespace

TEST (SoundServerRestart, OnTheDefaultAlsaPathTheProgramStaysBoundedAndComesBack)
{
    if (! vtest::PrivatePipeWire::alsaAvailable())
        GTEST_SKIP() << "PipeWire or its ALSA plugin is not there (cmake/install-deps.sh, tests/CMakeLists.txt)";

    vtest::TemporaryFolder home { "vc-home" };
    vtest::PrivateDisplay display;
    vtest::PrivatePipeWire::useAsAlsaDefault (home.path());
    vtest::writeProgramSettings (home.path(), { { "filterState", vtest::stateText (0.75f) }, { "audioSetup", kStoredSetup } });

    vtest::PrivatePipeWire pipewire (true);
    vtest::RunningProgram program (display, nullptr, home.path(), pipewire.env());
    ASSERT_TRUE (vtest::waitUntil ([&] { return streamsLinked (pipewire); }, 30s, 200ms))
        << "the program's ALSA streams did not come up: " << program.standardError();

    const auto pid = program.process().pid();
    const long memoryBefore = statusKb (pid, "VmRSS");
    const double cpuBefore = program.cpuSeconds();
    ASSERT_GT (memoryBefore, 0);
    const auto restarted = std::chrono::steady_clock::now();
    pipewire.restart();

    // Watched to the end, or until a bound is broken: a program that drives
    // the failed streams on would take gigabytes before the end.
    long peak = 0;
    double cpuUsed = 0.0;
    const auto cpuBudget = kCpuShare * std::chrono::duration<double> (kWatch).count();
    vtest::waitUntil ([&] {
        peak = std::max (peak, statusKb (pid, "VmHWM"));
        cpuUsed = program.cpuSeconds() - cpuBefore;
        return peak - memoryBefore > kMemoryGrowthKb || cpuUsed > cpuBudget;
    }, std::chrono::duration_cast<std::chrono::milliseconds> (kWatch - (std::chrono::steady_clock::now() - restarted)), 200ms);
    const double watched = std::chrono::duration<double> (std::chrono::steady_clock::now() - restarted).count();
    std::cout << "in the " << watched << " s after the restart: memory at most " << peak / 1024 << " MB (from "
              << memoryBefore / 1024 << " MB), " << 100.0 * cpuUsed / watched << " % of a core" << std::endl;

    ASSERT_TRUE (program.process().running()) << "the program died: " << program.standardError();
    EXPECT_LE (peak - memoryBefore, kMemoryGrowthKb)
        << "the program's memory grew from " << memoryBefore / 1024 << " MB to " << peak / 1024 << " MB within "
        << watched << " s of the restart";
    EXPECT_LE (cpuUsed / watched, kCpuShare)
        << "the program used " << cpuUsed << " s of processor time in the " << watched << " s after the restart";
    // A program beyond the bounds is ended here, before it takes the machine's memory.
    if (HasFailure())
        return;

    ASSERT_TRUE (vtest::waitUntil ([&] { return streamsLinked (pipewire); }, 30s, 200ms))
        << "the program did not open its device again: " << program.standardError();
    expectShifted (pipewire, home.path());

    const auto status = program.pressCloseButton();
    ASSERT_TRUE (status.has_value()) << "the program did not end after its close button";
    EXPECT_EQ (*status, 0) << program.standardError();
    for (const char* report : { "Sanitizer", "runtime error" })
        EXPECT_EQ (program.standardError().find (report), std::string::npos) << program.standardError();

    // The device the user picked is still the one the next start opens.
    EXPECT_EQ (vtest::readProgramSettings (home.path())["audioSetup"], kStoredSetup);
}
