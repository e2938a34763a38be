#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Real parts for the tests that need them: child processes, a private X
// display and a private JACK server. Everything started here is stopped when
// its owner goes, and dies with the test process if that is killed (a CTest
// timeout), so no server outlives the test that started it.
namespace vtest
{

using Environment = std::vector<std::pair<std::string, std::string>>;

// A child process with extra environment entries; stdout goes to `outputFile`
// (or /dev/null), stderr to `errorFile` (or with stdout when that is empty).
// Destruction terminates it (SIGTERM, then SIGKILL after the grace time).
class Process
{
public:
    // `keepFd`: a descriptor the child inherits (all others are closed).
    Process (std::vector<std::string> argv, const Environment& extraEnv = {},
             const std::string& outputFile = {}, int keepFd = -1,
             const std::string& errorFile = {});
    ~Process();

    Process (const Process&) = delete;
    Process& operator= (const Process&) = delete;

    pid_t pid() const { return childPid; }
    bool running();

    // The exit status (128 + signal number after a signal), or nothing when
    // the process is still running after `timeout`.
    std::optional<int> wait (std::chrono::milliseconds timeout);

    void signal (int sig);
    std::optional<int> terminate (std::chrono::milliseconds grace = std::chrono::seconds (5));

private:
    pid_t childPid = -1;
    std::optional<int> status;
};

struct RunResult
{
    int exitCode = -1;   // -1: did not finish in time (it was killed)
    std::string output;  // stdout and stderr together
};

// Runs a command to its end (or kills it after `timeout`) and returns its output.
RunResult run (const std::vector<std::string>& argv, const Environment& extraEnv = {},
               std::chrono::milliseconds timeout = std::chrono::seconds (60));

// While alive, a write that would grow a file of this process beyond
// `bytes` fails (RLIMIT_FSIZE, with SIGXFSZ ignored), as on a full disk.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (unsigned long bytes);
    ~ScopedFileSizeLimit();

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

private:
    unsigned long long previousSoftLimit = 0;
    void (*previousHandler) (int) = nullptr;
};

// Sets entries of this process's environment while alive (JUCE's JACK
// device reads JACK_DEFAULT_SERVER when it opens), and restores them after.
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment (const Environment& entries);
    ~ScopedEnvironment();

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous;
};

// Polls `condition` every `step` until it holds or `timeout` has passed.
bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = std::chrono::milliseconds (50));

// A fresh, empty folder under the build tree's temporary area, removed on destruction.
class TemporaryFolder
{
public:
    explicit TemporaryFolder (const std::string& prefix = "vtest");
    ~TemporaryFolder();

    const std::string& path() const { return folder; }

private:
    std::string folder;
};

// Xvfb on a display number it picks itself (-displayfd), so parallel tests
// never collide.
class PrivateDisplay
{
public:
    explicit PrivateDisplay (int width = 1280, int height = 1024);
    ~PrivateDisplay();

    const std::string& name() const { return displayName; } // ":N"
    Environment env() const { return { { "DISPLAY", displayName } }; }
    pid_t serverPid() const { return server->pid(); }

private:
    std::string displayName;
    std::optional<Process> server;
};

// jackd with the dummy driver, for one test at a time on the machine: JACK's
// client library fails to open clients of two servers at the same moment
// (they share one registry; status 0x21), and its registry holds only eight
// servers, freeing the entry of a killed server only when a new one starts
// under the same name. So the server is held under a machine-wide lock for
// its whole life and always runs under the same name; tests that need it
// wait for each other, and the others run in parallel. Clients reach it
// through JACK_DEFAULT_SERVER (see env()).
class PrivateJackServer
{
public:
    // How the server's threads and its clients' process threads run. A
    // server that is not real-time lets a busy machine delay its cycles,
    // as no desktop's server does; a test that needs the cycles on time
    // asks for real-time threads (where the system grants none, the server
    // runs without them).
    enum class Scheduling { normal, realtime };

    // `capturePorts` and `playbackPorts`: the dummy driver's "system" ports;
    // a test that builds the graph of another layout out of JackClient asks for none.
    explicit PrivateJackServer (int sampleRate = 48000, int period = 512, int capturePorts = 2, int playbackPorts = 2,
                                Scheduling scheduling = Scheduling::normal);
    ~PrivateJackServer();

    const std::string& name() const { return serverName; }
    Environment env() const;

    // Ports of the server whose names contain `fragment` (jack_lsp).
    std::vector<std::string> ports (const std::string& fragment = {}) const;

    // The ports `port` is connected to (jack_lsp -c).
    std::vector<std::string> connections (const std::string& port) const;

    // Connects or disconnects two ports (output first), as a user does with
    // jack_connect and jack_disconnect; whether it worked.
    bool connect (const std::string& from, const std::string& to) const;
    bool disconnect (const std::string& from, const std::string& to) const;

    // Sets the server's buffer size while it runs (jack_bufsize) and waits
    // until a client sees it; whether it did. The dummy driver cannot change
    // its rate while it runs.
    bool setBufferSize (int frames) const;

    // Kills the server abruptly, as a crash would.
    void kill();

    // Stops the server and starts it again under the same name (its clients
    // lose it meanwhile), e.g. at another rate.
    void restart (int sampleRate, int period);

private:
    void start (int sampleRate, int period);

    int captureCount, playbackCount;
    Scheduling threads;
    std::string serverName;
    int lockFd = -1;
    TemporaryFolder log;
    std::optional<Process> server;
};

// A JACK client of its own, in this process, with the ports another program
// would have (a PipeWire sink's "monitor_FL", a sound card's physical
// capture ports), to build the graph a test needs on a private server. Its
// output ports each carry a constant, so a reader can tell them apart.
class JackClient
{
public:
    struct Port
    {
        std::string name;
        bool isOutput = false;
        bool isPhysical = false;
        float value = 0.0f; // what an output port carries
    };

    // Opens and activates the client on `server`; throws when it cannot.
    JackClient (const PrivateJackServer& server, const std::string& name, const std::vector<Port>& ports);
    ~JackClient();

    JackClient (const JackClient&) = delete;
    JackClient& operator= (const JackClient&) = delete;

private:
    static int process (unsigned int frames, void* self);

    void* client = nullptr; // jack_client_t
    std::vector<std::pair<void*, float>> outputs; // jack_port_t and its value
};

// The server's reports of late cycles, with the time each came: JACK calls
// every client's xrun callback when a client did not finish its cycle in time
// (the server then drops the cycle for it) or when the server itself woke
// too late. This is the judge of lateness that does not depend on how busy
// the test machine is. The client has no ports and no process callback, so it
// takes no part in the cycles and is never late itself.
class LateCycleReports
{
public:
    using Clock = std::chrono::steady_clock;

    // Opens and activates the client on `server`; throws when it cannot.
    explicit LateCycleReports (const PrivateJackServer& server, const std::string& name = "vtest-late-cycles");
    ~LateCycleReports();

    LateCycleReports (const LateCycleReports&) = delete;
    LateCycleReports& operator= (const LateCycleReports&) = delete;

    // Reports so far, and those that came from `from` to `to`.
    std::size_t count() const;
    std::size_t countBetween (Clock::time_point from, Clock::time_point to) const;

private:
    static int onLateCycle (void* self);

    void* client = nullptr; // jack_client_t
    mutable std::mutex lock; // JACK calls back on its notification thread
    std::vector<Clock::time_point> times;
};

// PipeWire with WirePlumber, without a desktop session: a private
// XDG_RUNTIME_DIR (mode 700) and session bus, and a configuration that adds a
// null sink ("Test Sink") and a virtual source ("Test Source"), both stereo,
// through support.null-audio-sink. Under its JACK layer (pw-jack) the sink is
// a client with playback_FL/FR input ports and monitor_FL/FR output ports
// listed first, and the source a client with capture_FL/FR output ports.
// JACK clients reach it with env() and the `pw-jack` launcher. It needs no
// JACK server and so no lock: PipeWire's JACK library does not use the
// registry of JACK's own library.
//
// It also serves ALSA programs through PipeWire's ALSA plugin, as on a
// desktop where ALSA's default device is PipeWire: the plugin comes from the
// pipewire-alsa package unpacked into the build tree (tests/CMakeLists.txt)
// rather than installed, which would change the default of every ALSA
// program on the machine, and a test points a HOME of its own at it
// (useAsAlsaDefault). The program's ALSA streams are then the nodes
// "ALSA Capture" and "ALSA Playback".
class PrivatePipeWire
{
public:
    static constexpr const char* sinkName = "Test Sink";
    static constexpr const char* sourceName = "Test Source";
    static constexpr const char* sinkNode = "vireloma_test_sink"; // target for pw-play
    static constexpr const char* sourceNode = "vireloma_test_source";

    // Whether the programs it needs are installed (pipewire, wireplumber, pw-jack, dbus-daemon).
    static bool available();

    // Whether PipeWire's ALSA plugin and the tools of the ALSA tests
    // (pw-link, pw-record) are there too.
    static bool alsaAvailable();

    // Starts everything and waits until the sink and the source are up; throws when they do not come.
    PrivatePipeWire();
    // The same with the sink only when `withSource` is false: a desktop
    // without any microphone.
    explicit PrivatePipeWire (bool withSource);
    ~PrivatePipeWire();

    Environment env() const;

    // Ports whose names contain `fragment`, and the connections of `port`, as JACK clients see them.
    std::vector<std::string> ports (const std::string& fragment = {}) const;
    std::vector<std::string> connections (const std::string& port) const;

    // Connects or disconnects two ports (output first) through the JACK
    // layer; whether it worked.
    bool connect (const std::string& from, const std::string& to) const;
    bool disconnect (const std::string& from, const std::string& to) const;

    // Forces the graph's quantum (its buffer size) or its rate, as
    // `pw-metadata -n settings 0 clock.force-quantum N` (clock.force-rate R)
    // does, and waits until a JACK client sees it; whether it did. 0 gives
    // the choice back to the graph (nothing is waited for then).
    bool forceQuantum (int frames) const;
    bool forceRate (int rate) const;

    // An ALSA configuration whose default device is PipeWire (the server
    // env() names), and the same written as `home`/.asoundrc for a program
    // whose HOME it is.
    static std::string alsaConfiguration();
    static void useAsAlsaDefault (const std::string& home);

    // The device setup the program stores when the user picks ALSA's default
    // device of that configuration in the dialog, at the rate it opens with.
    static std::string alsaDefaultSetup();

    // The ports linked to `port` ("node name:port name"), as PipeWire's own
    // tools see them (pw-link).
    std::vector<std::string> links (const std::string& port) const;

    // Stops WirePlumber and PipeWire under their running clients, as
    // `systemctl --user stop pipewire wireplumber` does; start()
    // starts them again in the same runtime folder (the same socket) and
    // waits for the sink (and the source) as at the start, throwing when they
    // do not come back. restart() is both, as `systemctl --user restart
    // pipewire wireplumber` does on a desktop.
    void stop();
    void start();
    void restart();

private:
    bool hasSource;
    int starts = 0;
    TemporaryFolder root;
    std::string runtimeDir, busAddress;
    std::optional<Process> bus, pipewire, wireplumber; // destroyed in reverse: wireplumber first
};

} // namespace vtest
