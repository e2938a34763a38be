// Runs the real program against a private JACK server (48 kHz, 512) and a
// private X display with speech playing into its input, and prints the CPU it
// uses, in percent of one core, per thread: the audio thread (JACK's process
// thread), the message thread, JUCE's timer thread and the rest. Scenes: the
// main window alone, with the Config window, with the Analyzer window, and
// with both.
//
// Usage: vc_program_load [SECONDS per scene, default 30] [IN.wav]
// Without IN.wav it plays the male speech of the checkout's tests/data.

#include "bench/RenderSupport.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace
{
using namespace std::chrono_literals;

struct ThreadTimes
{
    std::string name;
    double seconds = 0.0; // user + system
};

// CPU seconds of every thread of a process, by thread id (/proc/PID/task).
std::map<int, ThreadTimes> threadTimes (pid_t pid)
{
    std::map<int, ThreadTimes> result;
    const double tick = static_cast<double> (sysconf (_SC_CLK_TCK));
    for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task")
                                .findChildFiles (juce::File::findDirectories, false))
    {
        std::ifstream stat (task.getChildFile ("stat").getFullPathName().toStdString());
        std::string line;
        std::getline (stat, line);
        const auto close = line.rfind (')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields (line.substr (close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i)
        {
            if (i == 14) utime = std::stod (field);
            if (i == 15) { stime = std::stod (field); break; }
        }
        ThreadTimes t;
        t.name = line.substr (line.find ('(') + 1, close - line.find ('(') - 1);
        t.seconds = (utime + stime) / tick;
        result[task.getFileName().getIntValue()] = t;
    }
    return result;
}

struct Load
{
    double audio = 0, message = 0, timer = 0, rest = 0;
    double total() const { return audio + message + timer + rest; }
};

// JUCE names the threads it starts; its timer thread, which drives every
// 16 ms clock of the program, is this one.
const std::string kJuceTimerThread = "JUCE Timer";

// Sorts the threads by what they are, from their names (/proc/PID/task/TID/comm):
// the message thread is the main thread; JUCE's timer thread carries its own
// name; the JACK client library names none of the threads it starts, so they
// carry the program's name, and the audio thread, on which JACK calls the
// process callback, is the busiest of them while sound is flowing (the others
// wait for the server's notifications). The program starts no thread of its
// own.
Load measure (pid_t pid, double seconds)
{
    const auto before = threadTimes (pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    const auto after = threadTimes (pid);
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    const auto main = after.find (pid);
    const auto programName = main != after.end() ? main->second.name : std::string();

    Load load;
    int audioTid = -1;
    double audioUse = -1;
    std::map<int, double> used;
    for (auto& [tid, t] : after)
    {
        const auto earlier = before.find (tid);
        used[tid] = t.seconds - (earlier != before.end() ? earlier->second.seconds : 0.0);
        if (tid != pid && t.name == programName && used[tid] > audioUse)
        {
            audioUse = used[tid];
            audioTid = tid;
        }
    }
    for (auto& [tid, u] : used)
    {
        const double percent = 100.0 * u / wall;
        if (tid == pid) load.message += percent;
        else if (tid == audioTid) load.audio += percent;
        else if (after.at (tid).name == kJuceTimerThread) load.timer += percent;
        else load.rest += percent;
    }
    return load;
}

// The program's threads by name, as the kernel lists them.
std::string threadNames (pid_t pid)
{
    std::map<std::string, int> count;
    for (const auto& [tid, t] : threadTimes (pid))
        ++count[tid == pid ? t.name + " (main)" : t.name];

    std::string names;
    for (const auto& [name, n] : count)
        names += (names.empty() ? "" : ", ") + (n > 1 ? std::to_string (n) + " x " : std::string()) + "\"" + name + "\"";
    return names;
}

using vtest::kAnalyzerButton;
using vtest::kConfigButton;

void clickInMain (const vtest::RunningProgram& program, juce::Point<int> p)
{
    if (const auto main = program.window (""))
        program.click (main->x + p.x, main->y + p.y);
}

// Opens a tool window and moves it clear of the main window and the other one.
void openToolWindow (const vtest::RunningProgram& program, juce::Point<int> button, const std::string& title,
                     int x, int y)
{
    clickInMain (program, button);
    if (const auto window = program.waitForWindow (title))
        program.moveWindow (*window, x, y);
    std::this_thread::sleep_for (2s);
}

void closeToolWindow (const vtest::RunningProgram& program, const std::string& title)
{
    if (const auto window = program.window (title))
        program.clickCloseButton (*window);
    std::this_thread::sleep_for (2s);
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 30.0;
    const juce::File input = argc > 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])
                                      : vtool::defaultVoice();
    std::string error;
    const auto speech = vtool::readWav (input, error);
    if (seconds <= 0 || ! speech || speech->signal.getNumSamples() == 0)
    {
        std::fprintf (stderr, "usage: vc_program_load [SECONDS > 0] [IN.wav]\n%s\n", error.c_str());
        return 2;
    }
    const double speechSeconds = speech->signal.getNumSamples() / speech->sampleRate;
    const std::chrono::milliseconds playingAtMost (static_cast<long> ((speechSeconds + 5) * 1000));

    juce::ScopedJuceInitialiser_GUI juce;
    vtest::TemporaryFolder home ("vc-load");
    vtest::PrivateDisplay display;
    vtest::PrivateJackServer jack (48000, 512);
    vtest::writeProgramSettings (home.path(), { { "windowX", "0" }, { "windowY", "0" } });
    vtest::RunningProgram program (display, &jack, home.path());
    if (! program.waitForWindows (1) || ! program.waitForPorts())
    {
        std::fprintf (stderr, "the program did not come up\n%s", program.standardError().c_str());
        return 1;
    }

    // Speech for the whole run, repeated as often as needed.
    const double total = 4 * (seconds + 6) + 10;
    std::thread feeder ([&] {
        for (double played = 0; played < total; played += speechSeconds)
            vtest::startPlaying (jack, input, home.path())->wait (playingAtMost);
    });
    feeder.detach();
    std::this_thread::sleep_for (3s);

    std::printf ("VirelomaCore at 48000 Hz, block 512, default quality, speech playing; %.0f s per scene\n", seconds);
    std::printf ("threads: %s\n", threadNames (program.process().pid()).c_str());
    std::printf ("%-28s %10s %10s %10s %10s %10s\n", "scene", "audio %", "message %", "timer %", "other %", "total %");
    const auto report = [&] (const char* scene) {
        const auto load = measure (program.process().pid(), seconds);
        std::printf ("%-28s %10.2f %10.2f %10.2f %10.2f %10.2f\n", scene, load.audio, load.message, load.timer, load.rest,
                     load.total());
        std::fflush (stdout);
    };

    report ("main window");
    openToolWindow (program, kConfigButton, "Config", 700, 20);
    report ("with Config window");
    closeToolWindow (program, "Config");
    openToolWindow (program, kAnalyzerButton, "Analyzer", 200, 300);
    report ("with Analyzer window");
    openToolWindow (program, kConfigButton, "Config", 700, 20);
    report ("with both tool windows");
    std::_Exit (0); // the players and servers die with this process
}
