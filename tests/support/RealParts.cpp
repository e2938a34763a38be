#include "support/RealParts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace vtest
{

namespace
{
using namespace std::chrono_literals;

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
    if (argv.empty())
        throw std::invalid_argument ("empty command");

    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);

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

        for (auto& [key, value] : extraEnv)
            setenv (key.c_str(), value.c_str(), 1);

        const int out = open (outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = errorFile.empty() ? out
                                          : open (errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open ("/dev/null", O_RDONLY);
        if (out >= 0)
            dup2 (out, STDOUT_FILENO);
        if (err >= 0)
            dup2 (err, STDERR_FILENO);
        if (in >= 0)
            dup2 (in, STDIN_FILENO);

        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd)
                close (fd);

        execvp (args[0], args.data());
        _exit (127);
    }
    return pid;
}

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

Process::~Process()
{
    terminate();
}

bool Process::running()
{
    return ! wait (0ms).has_value();
}

std::optional<int> Process::wait (std::chrono::milliseconds timeout)
{
    if (status || childPid <= 0)
        return status;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        int raw = 0;
        const pid_t r = waitpid (childPid, &raw, WNOHANG);
        if (r == childPid)
        {
            status = decodeStatus (raw);
            return status;
        }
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

void Process::signal (int sig)
{
    if (childPid > 0 && ! status)
        ::kill (childPid, sig);
}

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
    TemporaryFolder folder ("vtest-run");
    const auto outputFile = folder.path() + "/output";

    Process process (argv, extraEnv, outputFile);
    RunResult result;
    if (auto status = process.wait (timeout))
        result.exitCode = *status;
    else
        process.terminate (1s);

    result.output = readFile (outputFile);
    return result;
}

ScopedFileSizeLimit::ScopedFileSizeLimit (unsigned long bytes)
{
    rlimit limit {};
    getrlimit (RLIMIT_FSIZE, &limit);
    previousSoftLimit = limit.rlim_cur;
    previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    setrlimit (RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    rlimit limit {};
    getrlimit (RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previousSoftLimit;
    setrlimit (RLIMIT_FSIZE, &limit);
    std::signal (SIGXFSZ, previousHandler);
}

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
    server.emplace (std::vector<std::string> { "Xvfb", "-displayfd", std::to_string (fds[1]),
                                               "-screen", "0", screen, "-nolisten", "tcp" },
                    Environment {}, std::string {}, fds[1]);
    close (fds[1]);

    std::string number;
    fcntl (fds[0], F_SETFL, O_NONBLOCK);
    bool closed = false;
    waitUntil ([&] {
        char c;
        ssize_t n;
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
    displayName = ":" + number;
}

PrivateDisplay::~PrivateDisplay() = default;

//==============================================================================
PrivateJackServer::PrivateJackServer (int sampleRate, int period)
    : serverName ("vctest"), log ("vc-jackd")
{
    lockFd = open ("/tmp/vireloma-tests-jack.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd < 0)
        throw std::runtime_error ("cannot open the JACK test lock");
    const bool locked = waitUntil ([this] { return flock (lockFd, LOCK_EX | LOCK_NB) == 0; }, 500s, 100ms);
    if (! locked)
    {
        close (lockFd);
        throw std::runtime_error ("another test held the JACK server for too long");
    }
    start (sampleRate, period);
}

void PrivateJackServer::restart (int sampleRate, int period)
{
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
            server.emplace (std::vector<std::string> { "jackd", "-n", serverName, "--no-realtime",
                                                       "-d", "dummy", "-r", std::to_string (sampleRate),
                                                       "-p", std::to_string (period) },
                            env(), logFile);

            const bool up = waitUntil ([this] {
                return ! server->running() || ! ports ("system:playback_1").empty();
            }, 30s, 100ms);

            if (up && server->running())
                return;
            server.reset();
        }

        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error ("jackd did not start: " + readFile (logFile));
        std::this_thread::sleep_for (std::chrono::milliseconds (300 + 200 * (attempt % 5)));
    }
}

PrivateJackServer::~PrivateJackServer()
{
    server.reset();
    close (lockFd); // the next test's turn
}

Environment PrivateJackServer::env() const
{
    return { { "JACK_DEFAULT_SERVER", serverName }, { "JACK_NO_AUDIO_RESERVATION", "1" } };
}

std::vector<std::string> PrivateJackServer::ports (const std::string& fragment) const
{
    std::vector<std::string> found;
    const auto listed = run ({ "jack_lsp" }, env(), 10s);
    size_t start = 0;
    while (start < listed.output.size())
    {
        auto end = listed.output.find ('\n', start);
        if (end == std::string::npos)
            end = listed.output.size();
        auto line = listed.output.substr (start, end - start);
        if (! line.empty() && line.find (fragment) != std::string::npos)
            found.push_back (line);
        start = end + 1;
    }
    return found;
}

void PrivateJackServer::kill()
{
    if (server)
    {
        server->signal (SIGKILL);
        server->wait (5s);
    }
}

//==============================================================================
TemporaryFolder::TemporaryFolder (const std::string& prefix)
{
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0;; ++attempt)
    {
        auto candidate = base / (prefix + "-" + uniqueSuffix());
        std::error_code error;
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
    std::error_code error;
    // A test may have made parts of it read-only (an unwritable HOME).
    for (auto& entry : std::filesystem::recursive_directory_iterator (folder, error))
        std::filesystem::permissions (entry.path(), std::filesystem::perms::owner_all,
                                      std::filesystem::perm_options::add, error);
    std::filesystem::permissions (folder, std::filesystem::perms::owner_all,
                                  std::filesystem::perm_options::add, error);
    std::filesystem::remove_all (folder, error);
}

} // namespace vtest
