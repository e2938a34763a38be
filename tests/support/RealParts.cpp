/*
 * Starts and controls the real outside programs that tests run against, through a forked-process
 * wrapper that sends output to files, dies with the test process and is reaped with timeouts.
 * One-shot command runs collect a tool's output, and scoped objects change the file size limit or
 * environment and put them back. Private servers are built from that wrapper: an Xvfb display, a
 * JACK server that test processes take turns at through a file lock, and PipeWire with WirePlumber
 * on a session bus, runtime folder and configuration of its own. libjack clients opened in-process
 * feed constant values into ports or timestamp late cycles, while port and link queries parse the
 * text of jack_lsp and pw-link. Temporary folders hold the logs and state and are removed with
 * everything in them on destruction.
 */
#include "tests/support/RealParts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/resource.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vtest
{

namespace
{
using namespace std::chrono_literals;

// Turns a raw waitpid status into a shell-style code: a normal exit gives its exit status, death
// by a signal gives 128 plus the signal (SIGTERM 15 gives 143, SIGKILL 9 gives 137), anything else
// -1.
int decodeStatus (int raw)
{
    if (WIFEXITED (raw))
        return WEXITSTATUS (raw);
    if (WIFSIGNALED (raw))
        return 128 + WTERMSIG (raw);
    return -1;
}

// Forks and execs argv. In the child: extra environment, output redirected,
// `keepFd` left open across exec, and SIGTERM when the test process dies.
pid_t spawn (const std::vector<std::string>& argv, const Environment& extraEnv,
             const std::string& outputFile, int keepFd, const std::string& errorFile)
{
    // args[0] is what execvp looks up, so an empty command cannot be started.
    if (argv.empty())
        throw std::invalid_argument ("empty command");

    // Built before the fork so the child only has to call exec. The pointers point into `argv`,
    // which stays alive until exec has copied them. The const_cast only matches execvp's parameter
    // type, and execvp does not change the strings.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);

    // Taken before the fork so the child can tell whether its parent is still the one that started
    // it.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error ("fork failed");

    if (pid == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) // the parent died before prctl took effect
            _exit (127);

        setpgid (0, 0); // own group: a signal to it reaches the whole tree it starts

        // Runs in the child, so the test process's own environment is untouched.
        for (auto& [key, value] : extraEnv)
            setenv (key.c_str(), value.c_str(), 1);

        const int out = open (outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Without an error file, standard error goes to the same descriptor as standard output,
        // and both end up in one file.
        const int err = errorFile.empty() ? out
                                          : open (errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open ("/dev/null", O_RDONLY);
        // A failed open leaves the inherited stream in place rather than closing it.
        if (out >= 0)
            dup2 (out, STDOUT_FILENO);
        if (err >= 0)
            dup2 (err, STDERR_FILENO);
        if (in >= 0)
            dup2 (in, STDIN_FILENO);

        // Keeps the child from holding the test's other descriptors, such as the write end of
        // another pipe, which would stop that pipe from ever reporting end of file. `keepFd` is
        // the one exception, e.g. the pipe Xvfb reports its display number on.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd)
                close (fd);

        // execvp returns only on failure. 127 is the shell's code for a command that cannot be
        // run, and _exit skips the atexit handlers and stdio buffers copied from the parent.
        execvp (args[0], args.data());
        _exit (127);
    }
    return pid;
}

// The whole file in binary; a missing or unreadable file gives an empty string.
std::string readFile (const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen (path.c_str(), "rb"))
    {
        char buffer[4096];
        size_t n;
        while ((n = std::fread (buffer, 1, sizeof buffer, f)) > 0)
            text.append (buffer, n);
        std::fclose (f);
    }
    return text;
}

// The lines of `jack_lsp -c` indented under `port`: what it is connected to.
std::vector<std::string> connectionsIn (const std::string& listing, const std::string& port)
{
    std::vector<std::string> found;
    std::istringstream lines (listing);
    bool inPort = false;
    for (std::string line; std::getline (lines, line);)
    {
        if (line.empty())
            continue;
        // An unindented line is a port heading and only an exact match opens the section, so
        // "a:out" does not match "a:out2".
        if (line[0] != ' ' && line[0] != '\t')
        {
            inPort = (line == port);
            continue;
        }
        // Peer lines under the matching heading, with their indentation removed: "a:out\n
        // b:in\n" with port "a:out" gives {"b:in"}.
        if (inPort)
            found.push_back (line.substr (line.find_first_not_of (" \t")));
    }
    return found;
}

// The lines of `listing` that contain `fragment`.
std::vector<std::string> linesContaining (const std::string& listing, const std::string& fragment)
{
    // Substring match, so "playback" finds every playback port.
    std::vector<std::string> found;
    std::istringstream lines (listing);
    for (std::string line; std::getline (lines, line);)
        if (! line.empty() && line.find (fragment) != std::string::npos)
            found.push_back (line);
    return found;
}

// Runs `command` until the number it prints (jack_bufsize, jack_samplerate
// as a fresh client sees the server) is `expected`.
bool waitForReportedValue (const std::vector<std::string>& command, const Environment& env, int expected)
{
    // Each try starts a fresh client through the tool, with 10 s to answer, polling every 100 ms
    // for up to 20 s. Output atoi cannot read counts as 0.
    return waitUntil ([&] {
        const auto reported = run (command, env, 10s);
        return reported.exitCode == 0 && std::atoi (reported.output.c_str()) == expected;
    }, 20s, 100ms);
}

// Looks the program up as a shell would, using "/usr/bin:/bin" when PATH is unset, and needs
// execute permission.
bool onPath (const std::string& program)
{
    const char* path = std::getenv ("PATH");
    std::istringstream folders (path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline (folders, folder, ':');)
        if (! folder.empty() && access ((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Process id plus a process-wide atomic counter, so threads and test processes get distinct names:
// pid 4321 gives "4321_0", then "4321_1".
std::string uniqueSuffix()
{
    static std::atomic<int> counter { 0 };
    return std::to_string (getpid()) + "_" + std::to_string (counter++);
}
} // namespace

//==============================================================================
Process::Process (std::vector<std::string> argv, const Environment& extraEnv,
                  const std::string& outputFile, int keepFd, const std::string& errorFile)
    : childPid (spawn (argv, extraEnv, outputFile, keepFd, errorFile))
{
}

// Destroying the object ends the child, so no program outlives the object that started it.
Process::~Process()
{
    terminate();
}

// A zero-timeout wait, which also reaps and records the status if the child has just ended.
bool Process::running()
{
    return ! wait (0ms).has_value();
}

// Once reaped, the status is kept and returned on every later call. A process that never started
// returns at once with nothing.
std::optional<int> Process::wait (std::chrono::milliseconds timeout)
{
    if (status || childPid <= 0)
        return status;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        int raw = 0;
        // Non-blocking polls every 10 ms instead of a blocking wait, so the timeout can be kept.
        // Even a zero timeout gets one poll.
        const pid_t r = waitpid (childPid, &raw, WNOHANG);
        if (r == childPid)
        {
            status = decodeStatus (raw);
            return status;
        }
        // A waitpid error other than an interrupted call (e.g. ECHILD when the child was reaped
        // elsewhere) is stored as -1, so later calls stop polling.
        if (r < 0 && errno != EINTR)
        {
            status = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for (10ms);
    }
}

// Only before the child is reaped, since afterwards its pid may belong to an unrelated process.
void Process::signal (int sig)
{
    if (childPid > 0 && ! status)
        ::kill (childPid, sig);
}

// SIGTERM first, then SIGKILL once `grace` has passed. Nothing is returned only if the child is
// still not reaped 5 s after the kill.
std::optional<int> Process::terminate (std::chrono::milliseconds grace)
{
    if (childPid <= 0 || status)
        return status;

    signal (SIGTERM);
    if (auto s = wait (grace))
        return s;

    signal (SIGKILL);
    return wait (5s);
}

//==============================================================================
RunResult run (const std::vector<std::string>& argv, const Environment& extraEnv,
               std::chrono::milliseconds timeout)
{
    // The output file lives in a folder of its own that is removed when the function returns,
    // after the file has been read.
    TemporaryFolder folder ("vtest-run");
    const auto outputFile = folder.path() + "/output";

    Process process (argv, extraEnv, outputFile);
    RunResult result;
    // On a timeout the child is terminated and exitCode keeps RunResult's default.
    if (auto status = process.wait (timeout))
        result.exitCode = *status;
    else
        process.terminate (1s);

    // Read even after a timeout, so a hung tool's partial output is kept.
    result.output = readFile (outputFile);
    return result;
}

// Only the soft limit is lowered; the hard limit stays. Ignoring SIGXFSZ makes a write past the
// limit fail instead of killing the test, and children started meanwhile inherit the limit.
ScopedFileSizeLimit::ScopedFileSizeLimit (unsigned long bytes)
{
    rlimit limit {};
    getrlimit (RLIMIT_FSIZE, &limit);
    previousSoftLimit = limit.rlim_cur;
    previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    setrlimit (RLIMIT_FSIZE, &limit);
}

// Puts back the saved soft limit and the signal handler that was in place before.
ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    rlimit limit {};
    getrlimit (RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previousSoftLimit;
    setrlimit (RLIMIT_FSIZE, &limit);
    std::signal (SIGXFSZ, previousHandler);
}

// Records each name's earlier value, or that it was unset, before overwriting it.
ScopedEnvironment::ScopedEnvironment (const Environment& entries)
{
    for (const auto& [name, value] : entries)
    {
        const char* before = std::getenv (name.c_str());
        previous.emplace_back (name, before != nullptr ? std::optional<std::string> (before) : std::nullopt);
        setenv (name.c_str(), value.c_str(), 1);
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Restores in reverse order, so a name listed twice ends with the value it had before the
    // first entry, not the first entry's value.
    for (auto entry = previous.rbegin(); entry != previous.rend(); ++entry)
    {
        if (entry->second)
            setenv (entry->first.c_str(), entry->second->c_str(), 1);
        else
            unsetenv (entry->first.c_str());
    }
}

// The condition is tested before the deadline is checked, so it is tried at least once, and once
// more after the last sleep. The total time may exceed `timeout` by up to one step plus one
// evaluation.
bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (step);
    }
}

//==============================================================================
PrivateDisplay::PrivateDisplay (int width, int height)
{
    int fds[2];
    if (pipe (fds) != 0)
        throw std::runtime_error ("pipe failed");

    // Xvfb writes the display number it chose to the descriptor once it
    // accepts clients, so reading the number is also the readiness signal.
    const auto screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
    // The write end is passed as the descriptor the child keeps, so it survives the child's
    // closing loop.
    server.emplace (std::vector<std::string> { "Xvfb", "-displayfd", std::to_string (fds[1]),
                                               "-screen", "0", screen, "-nolisten", "tcp" },
                    Environment {}, std::string {}, fds[1]);
    // The parent's copy of the write end must be closed, or the pipe would never report end of
    // file when Xvfb exits without a number.
    close (fds[1]);

    std::string number;
    // Non-blocking, so a read with nothing to read returns at once and the 20 s limit of waitUntil
    // applies.
    fcntl (fds[0], F_SETFL, O_NONBLOCK);
    bool closed = false;
    waitUntil ([&] {
        char c;
        ssize_t n;
        // Reads a byte at a time, adding digits across polls until the newline ends the number.
        while ((n = read (fds[0], &c, 1)) == 1)
        {
            if (c == '\n')
                return true;
            number += c;
        }
        closed = (n == 0); // Xvfb closed the pipe without a number: it failed
        return closed;
    }, 20s, 10ms);
    close (fds[0]);

    if (number.empty() || closed)
        throw std::runtime_error ("Xvfb did not start");
    // Display number "3" gives ":3", used as the DISPLAY of programs run on it.
    displayName = ":" + number;
}

PrivateDisplay::~PrivateDisplay() = default;

//==============================================================================
PrivateJackServer::PrivateJackServer (int sampleRate, int period, int capturePorts, int playbackPorts, Scheduling scheduling)
    : captureCount (capturePorts), playbackCount (playbackPorts), threads (scheduling), serverName ("vctest"), log ("vc-jackd")
{
    // One lock file for every test process on the machine, because each server is started under
    // the same name "vctest". O_CLOEXEC keeps it out of started programs.
    lockFd = open ("/tmp/vireloma-tests-jack.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd < 0)
        throw std::runtime_error ("cannot open the JACK test lock");
    // Non-blocking tries every 100 ms for up to 500 s, so concurrent tests queue for the server.
    // The lock is released when the descriptor closes.
    const bool locked = waitUntil ([this] { return flock (lockFd, LOCK_EX | LOCK_NB) == 0; }, 500s, 100ms);
    if (! locked)
    {
        // A throwing constructor runs no destructor, so the descriptor is closed here.
        close (lockFd);
        throw std::runtime_error ("another test held the JACK server for too long");
    }
    start (sampleRate, period);
}

void PrivateJackServer::restart (int sampleRate, int period)
{
    // The old server is stopped first, because the new one takes the same name.
    server.reset();
    start (sampleRate, period);
}

void PrivateJackServer::start (int sampleRate, int period)
{
    const auto logFile = log.path() + "/jackd.log";
    // A server that dies while starting (a server of someone else's may
    // hold the last registry entry for a moment) is started again.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (int attempt = 0;; ++attempt)
    {
        {
            // Uses the dummy driver, so no sound hardware is needed. Standard output and error go
            // to one log, which each attempt truncates, so an error message shows the last
            // attempt's log.
            server.emplace (std::vector<std::string> { "jackd", "-n", serverName,
                                                       threads == Scheduling::realtime ? "--realtime" : "--no-realtime",
                                                       "-d", "dummy", "-r", std::to_string (sampleRate),
                                                       "-p", std::to_string (period),
                                                       "-C", std::to_string (captureCount),
                                                       "-P", std::to_string (playbackCount) },
                            env(), logFile);

            // Up once it answers clients and, when it has any, shows its driver's ports.
            const bool up = waitUntil ([this] {
                // A server that has exited ends the wait early; the check after the wait then
                // counts it as a failure.
                if (! server->running())
                    return true;
                const auto listed = run ({ "jack_lsp" }, env(), 10s);
                // With no playback ports, answering jack_lsp is enough to count as up.
                return listed.exitCode == 0
                       && (playbackCount == 0 || listed.output.find ("system:playback_1") != std::string::npos);
            }, 30s, 100ms);

            if (up && server->running())
                return;
            // Stopped before the next attempt so two servers never share the name.
            server.reset();
        }

        // Checked only after a failed attempt, so the last attempt may run up to its 30 s wait
        // past the 60 s deadline.
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error ("jackd did not start: " + readFile (logFile));
        // The pause grows and then wraps: attempts 0 to 4 wait 300, 500, 700, 900 and 1100 ms, and
        // attempt 5 waits 300 ms again.
        std::this_thread::sleep_for (std::chrono::milliseconds (300 + 200 * (attempt % 5)));
    }
}

PrivateJackServer::~PrivateJackServer()
{
    // The server stops before the lock is released, so the next test cannot start while this jackd
    // still holds the name.
    server.reset();
    close (lockFd); // the next test's turn
}

Environment PrivateJackServer::env() const
{
    // Points JACK tools and clients at this server by name.
    return { { "JACK_DEFAULT_SERVER", serverName }, { "JACK_NO_AUDIO_RESERVATION", "1" } };
}

std::vector<std::string> PrivateJackServer::ports (const std::string& fragment) const
{
    // Each call runs a fresh jack_lsp, so the result is a snapshot of that moment.
    return linesContaining (run ({ "jack_lsp" }, env(), 10s).output, fragment);
}

std::vector<std::string> PrivateJackServer::connections (const std::string& port) const
{
    return connectionsIn (run ({ "jack_lsp", "-c" }, env(), 10s).output, port);
}

bool PrivateJackServer::connect (const std::string& from, const std::string& to) const
{
    return run ({ "jack_connect", from, to }, env(), 10s).exitCode == 0;
}

bool PrivateJackServer::disconnect (const std::string& from, const std::string& to) const
{
    return run ({ "jack_disconnect", from, to }, env(), 10s).exitCode == 0;
}

bool PrivateJackServer::setBufferSize (int frames) const
{
    // The request alone is not enough: success also needs a new client to report the new size,
    // polled for up to 20 s.
    return run ({ "jack_bufsize", std::to_string (frames) }, env(), 10s).exitCode == 0
           && waitForReportedValue ({ "jack_bufsize" }, env(), frames);
}

// No grace period and no restart. The process is only reaped, for up to 5 s, so running() is then
// false until restart.
void PrivateJackServer::kill()
{
    if (server)
    {
        server->signal (SIGKILL);
        server->wait (5s);
    }
}

//==============================================================================
namespace
{
// A client of the test's own on `server`, under exactly this name.
jack_client_t* openTestClient (const PrivateJackServer& server, const std::string& name)
{
    // JackNoStartServer makes a missing server an error instead of starting a default one.
    // JackUseExactName fails rather than renaming, so tests can connect by the given name.
    jack_status_t status {};
    auto* jack = jack_client_open (name.c_str(),
                                   static_cast<jack_options_t> (JackServerName | JackNoStartServer | JackUseExactName),
                                   &status, server.name().c_str());
    if (jack == nullptr)
        throw std::runtime_error ("cannot open the JACK client " + name);
    return jack;
}
} // namespace

JackClient::JackClient (const PrivateJackServer& server, const std::string& name, const std::vector<Port>& ports)
{
    auto* jack = openTestClient (server, name);

    // The destructor does not run when the constructor throws.
    const auto fail = [jack] (const std::string& what) {
        jack_client_close (jack);
        throw std::runtime_error (what);
    };

    for (const auto& port : ports)
    {
        unsigned long flags = port.isOutput ? JackPortIsOutput : JackPortIsInput;
        // Marked physical and terminal, so programs that look for hardware ports see these as
        // such.
        if (port.isPhysical)
            flags |= JackPortIsPhysical | JackPortIsTerminal;
        auto* registered = jack_port_register (jack, port.name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
        if (registered == nullptr)
            fail ("cannot register the JACK port " + name + ":" + port.name);
        // Only output ports are kept, because the process callback writes to them. Input ports are
        // registered but never read.
        if (port.isOutput)
            outputs.emplace_back (registered, port.value);
    }

    // The callback has to be set before activation. It gets `this`, so the object must stay at its
    // address while the client is open.
    jack_set_process_callback (jack, &JackClient::process, this);
    if (jack_activate (jack) != 0)
        fail ("cannot activate the JACK client " + name);
    // Set only once everything succeeded; each failure above closes the client itself.
    client = jack;
}

JackClient::~JackClient()
{
    // Closing the client also deactivates it and removes its ports.
    jack_client_close (static_cast<jack_client_t*> (client));
}

int JackClient::process (unsigned int frames, void* self)
{
    for (auto& [port, value] : static_cast<JackClient*> (self)->outputs)
    {
        // Runs on JACK's process thread and writes each output's fixed value into every frame,
        // e.g. 0.5 gives a constant 0.5 signal. The list does not change after activation, so no
        // lock is taken.
        auto* buffer = static_cast<float*> (jack_port_get_buffer (static_cast<jack_port_t*> (port), frames));
        std::fill (buffer, buffer + frames, value);
    }
    return 0;
}

//==============================================================================
LateCycleReports::LateCycleReports (const PrivateJackServer& server, const std::string& name)
{
    auto* jack = openTestClient (server, name);

    // Set before activation, as libjack requires.
    jack_set_xrun_callback (jack, &LateCycleReports::onLateCycle, this);
    if (jack_activate (jack) != 0)
    {
        jack_client_close (jack);
        throw std::runtime_error ("cannot activate the JACK client " + name);
    }
    client = jack;
}

LateCycleReports::~LateCycleReports()
{
    jack_client_close (static_cast<jack_client_t*> (client));
}

std::size_t LateCycleReports::count() const
{
    // Under the lock, because the callback appends from JACK's thread.
    const std::lock_guard<std::mutex> hold (lock);
    return times.size();
}

std::size_t LateCycleReports::countBetween (Clock::time_point from, Clock::time_point to) const
{
    const std::lock_guard<std::mutex> hold (lock);
    // Both ends are inclusive.
    return static_cast<std::size_t> (std::count_if (times.begin(), times.end(),
                                                    [&] (auto t) { return t >= from && t <= to; }));
}

int LateCycleReports::onLateCycle (void* self)
{
    auto& reports = *static_cast<LateCycleReports*> (self);
    // Timestamped before taking the lock, so waiting for a reader does not shift the recorded
    // time.
    const auto now = Clock::now();
    const std::lock_guard<std::mutex> hold (reports.lock);
    reports.times.push_back (now);
    return 0;
}

//==============================================================================
bool PrivatePipeWire::available()
{
    // Every tool the setup and its queries start has to be on PATH.
    for (const auto* program : { "pipewire", "wireplumber", "pw-jack", "pw-play", "dbus-daemon", "jack_lsp" })
        if (! onPath (program))
            return false;
    return true;
}

bool PrivatePipeWire::alsaAvailable()
{
    // The ALSA tests also need pw-link, pw-record and the plugin at the path the build names.
    return available() && onPath ("pw-link") && onPath ("pw-record")
           && std::filesystem::exists (VIRELOMA_PIPEWIRE_ALSA_PLUGIN);
}

namespace
{
// How ALSA lists its default device through the plugin, and so how the
// program names it in the device setup it stores.
constexpr const char* kAlsaDefaultDescription = "Default ALSA Output (currently PipeWire Media Server)";
} // namespace

std::string PrivatePipeWire::alsaConfiguration()
{
    // The plugin is loaded from where it was unpacked; the rest is what the
    // package's own configuration says for the default device.
    return std::string ("pcm_type.pipewire { lib \"") + VIRELOMA_PIPEWIRE_ALSA_PLUGIN + "\" }\n"
           "pcm.!default {\n"
           "  type pipewire\n"
           "  playback_node \"-1\"\n"
           "  capture_node \"-1\"\n"
           "  hint { show on description \"" + kAlsaDefaultDescription + "\" }\n"
           "}\n";
}

std::string PrivatePipeWire::alsaDefaultSetup()
{
    // JUCE's device setup XML naming the same description for input and output at 44100 Hz, so it
    // matches what the configuration above makes ALSA list.
    return std::string ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"") + kAlsaDefaultDescription
           + "\" audioInputDeviceName=\"" + kAlsaDefaultDescription + "\" audioDeviceRate=\"44100.0\"/>";
}

void PrivatePipeWire::useAsAlsaDefault (const std::string& home)
{
    // Replaces any .asoundrc under `home`; a failed write is silent.
    std::ofstream (home + "/.asoundrc") << alsaConfiguration();
}

std::vector<std::string> PrivatePipeWire::links (const std::string& port) const
{
    // pw-link -l lists each linked port, then its peers indented behind
    // "|->" (it feeds them) or "|<-" (they feed it).
    std::vector<std::string> found;
    std::istringstream lines (run ({ "pw-link", "-l" }, env(), 10s).output);
    bool inPort = false;
    for (std::string line; std::getline (lines, line);)
    {
        if (line.empty())
            continue;
        // Only a space counts as indentation here, unlike the jack_lsp parser.
        if (line[0] != ' ')
        {
            inPort = (line == port);
            continue;
        }
        // The peer name starts four characters after the bar: "  |-> b:in" has its bar at index 2,
        // so the name is taken from index 6, "b:in". Peers in both directions are returned alike.
        const auto arrow = line.find ("|");
        if (inPort && arrow != std::string::npos && line.size() > arrow + 4)
            found.push_back (line.substr (arrow + 4));
    }
    return found;
}

PrivatePipeWire::PrivatePipeWire()
    : PrivatePipeWire (true)
{
}

PrivatePipeWire::PrivatePipeWire (bool withSource)
    : hasSource (withSource),
      root ("vc-pipewire"),
      runtimeDir (root.path() + "/run"),
      busAddress ("unix:path=" + runtimeDir + "/bus")
{
    // PipeWire refuses a runtime folder that others can enter.
    std::filesystem::create_directory (runtimeDir);
    chmod (runtimeDir.c_str(), 0700);

    // env() points XDG_CONFIG_HOME at root/config, so PipeWire reads this drop-in from there.
    const auto confFolder = root.path() + "/config/pipewire/pipewire.conf.d";
    std::filesystem::create_directories (confFolder);
    std::ofstream conf (confFolder + "/vireloma-test.conf");
    conf <<
        "context.objects = [\n"
        "  { factory = adapter\n"
        "    args = { factory.name = support.null-audio-sink\n"
        "             node.name = \"" << sinkNode << "\" node.description = \"" << sinkName << "\"\n"
        "             media.class = Audio/Sink\n"
        "             audio.position = [ FL FR ] } }\n";
    // The virtual source is written only when asked for; start() waits for its ports only then.
    if (withSource)
        conf <<
            "  { factory = adapter\n"
            "    args = { factory.name = support.null-audio-sink\n"
            "             node.name = \"" << sourceNode << "\" node.description = \"" << sourceName << "\"\n"
            "             media.class = Audio/Source/Virtual\n"
            "             audio.position = [ FL FR ] } }\n";
    // Closed before any server starts, so PipeWire reads the complete file.
    conf << "]\n";
    conf.close();

    bus.emplace (std::vector<std::string> { "dbus-daemon", "--session", "--nofork", "--address=" + busAddress },
                 Environment {}, root.path() + "/dbus.log");
    // The bus socket file appearing in the runtime folder is the readiness signal.
    if (! waitUntil ([this] { return std::filesystem::exists (runtimeDir + "/bus"); }, 10s))
        throw std::runtime_error ("the session bus did not start");

    start();
}

void PrivatePipeWire::start()
{
    // The servers keep their state in the folder too, never in the user's.
    auto serverEnv = env();
    // Only the servers get HOME; clients run with env() alone.
    serverEnv.emplace_back ("HOME", root.path());
    // Each start logs to files of its own, so a restart keeps the first logs.
    ++starts;
    // The first start logs to "pipewire.log", the second to "pipewire-2.log", and so on.
    const auto logSuffix = (starts == 1 ? std::string() : "-" + std::to_string (starts)) + ".log";
    pipewire.emplace (std::vector<std::string> { "pipewire" }, serverEnv, root.path() + "/pipewire" + logSuffix);
    // WirePlumber gives up at once ("Failed to connect to PipeWire") when it
    // comes before PipeWire's socket, as it does on a busy machine.
    if (! waitUntil ([this] { return std::filesystem::exists (runtimeDir + "/pipewire-0"); }, 30s))
        throw std::runtime_error ("PipeWire did not start: " + readFile (root.path() + "/pipewire" + logSuffix));
    wireplumber.emplace (std::vector<std::string> { "wireplumber" }, serverEnv, root.path() + "/wireplumber" + logSuffix);

    // Up once the JACK view through pw-jack lists the sink's monitor port and, when there is a
    // source, its capture port.
    const bool up = waitUntil ([this] {
        const auto listed = run ({ "pw-jack", "jack_lsp" }, env(), 10s).output;
        return listed.find (std::string (sinkName) + ":monitor_FL") != std::string::npos
               && (! hasSource || listed.find (std::string (sourceName) + ":capture_FL") != std::string::npos);
    }, 30s, 200ms);
    if (! up)
        throw std::runtime_error ("PipeWire did not start: " + readFile (root.path() + "/pipewire" + logSuffix)
                                  + readFile (root.path() + "/wireplumber" + logSuffix));
}

void PrivatePipeWire::stop()
{
    // WirePlumber is stopped before the PipeWire it is connected to.
    wireplumber.reset();
    pipewire.reset();
    // A server that had to be killed leaves its socket behind, and the wait for
    // the next server's socket would pass at once.
    std::error_code error;
    std::filesystem::remove (runtimeDir + "/pipewire-0", error);
}

void PrivatePipeWire::restart()
{
    stop();
    start();
}

PrivatePipeWire::~PrivatePipeWire() = default;

Environment PrivatePipeWire::env() const
{
    // Clients run with these find this PipeWire's socket, bus, configuration and state under the
    // folder, not the user's.
    return { { "XDG_RUNTIME_DIR", runtimeDir },
             { "DBUS_SESSION_BUS_ADDRESS", busAddress },
             { "XDG_CONFIG_HOME", root.path() + "/config" },
             { "XDG_STATE_HOME", root.path() + "/state" } };
}

std::vector<std::string> PrivatePipeWire::ports (const std::string& fragment) const
{
    // Through pw-jack, so the JACK tools query PipeWire's JACK side.
    return linesContaining (run ({ "pw-jack", "jack_lsp" }, env(), 10s).output, fragment);
}

std::vector<std::string> PrivatePipeWire::connections (const std::string& port) const
{
    return connectionsIn (run ({ "pw-jack", "jack_lsp", "-c" }, env(), 10s).output, port);
}

bool PrivatePipeWire::connect (const std::string& from, const std::string& to) const
{
    return run ({ "pw-jack", "jack_connect", from, to }, env(), 10s).exitCode == 0;
}

bool PrivatePipeWire::disconnect (const std::string& from, const std::string& to) const
{
    return run ({ "pw-jack", "jack_disconnect", from, to }, env(), 10s).exitCode == 0;
}

bool PrivatePipeWire::forceQuantum (int frames) const
{
    // Sets the quantum on the "settings" metadata object 0. Zero clears the forcing and is not
    // waited for, since no fixed size is expected then.
    return run ({ "pw-metadata", "-n", "settings", "0", "clock.force-quantum", std::to_string (frames) }, env(), 10s).exitCode == 0
           && (frames == 0 || waitForReportedValue ({ "pw-jack", "jack_bufsize" }, env(), frames));
}

bool PrivatePipeWire::forceRate (int rate) const
{
    // Same as forceQuantum, for the rate: 0 clears it without waiting.
    return run ({ "pw-metadata", "-n", "settings", "0", "clock.force-rate", std::to_string (rate) }, env(), 10s).exitCode == 0
           && (rate == 0 || waitForReportedValue ({ "pw-jack", "jack_samplerate" }, env(), rate));
}

//==============================================================================
TemporaryFolder::TemporaryFolder (const std::string& prefix)
{
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0;; ++attempt)
    {
        auto candidate = base / (prefix + "-" + uniqueSuffix());
        std::error_code error;
        // Returns false when the name already exists, so a folder left behind by an earlier
        // process with the same pid is passed over as the counter moves on. The 102nd failure
        // throws.
        if (std::filesystem::create_directory (candidate, error))
        {
            folder = candidate.string();
            return;
        }
        if (attempt > 100)
            throw std::runtime_error ("cannot create a temporary folder");
    }
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overloads keep the destructor from throwing; failures are ignored.
    std::error_code error;
    // A test may have made parts of it read-only (an unwritable HOME).
    for (auto& entry : std::filesystem::recursive_directory_iterator (folder, error))
        std::filesystem::permissions (entry.path(), std::filesystem::perms::owner_all,
                                      std::filesystem::perm_options::add, error);
    // The recursive iterator does not visit the folder itself, so its own permissions are widened
    // separately.
    std::filesystem::permissions (folder, std::filesystem::perms::owner_all,
                                  std::filesystem::perm_options::add, error);
    std::filesystem::remove_all (folder, error);
}

} // namespace vtest
