#include "host/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <type_traits>
#include <unistd.h>

namespace
{
constexpr int kQuitSignals[] = { SIGTERM, SIGHUP, SIGINT };

// The pipe's write end for the handler; -1 while no instance exists. A
// lock-free atomic is safe to read in a signal handler.
std::atomic<int> handlerPipe { -1 };
static_assert (std::atomic<int>::is_always_lock_free);

extern "C" void writeQuitRequest (int)
{
    const auto savedErrno = errno;

    if (const auto fd = handlerPipe.load(); fd >= 0)
    {
        const char request = 1;
        [[maybe_unused]] const auto written = ::write (fd, &request, 1);
    }

    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> callback)
    : onSignal (std::move (callback))
{
    static_assert (std::size (kQuitSignals) == std::extent_v<decltype (previousActions)>);
    jassert (handlerPipe.load() < 0);

    // Without the pipe the signals keep their default action.
    int ends[2];

    if (::pipe2 (ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return;

    readEnd = ends[0];
    writeEnd = ends[1];
    handlerPipe.store (writeEnd);
    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { drainAndCall(); });

    struct sigaction action {};
    action.sa_handler = writeQuitRequest;
    sigemptyset (&action.sa_mask);
    // One-shot: the second signal acts as by default. System calls that the
    // signal interrupts on other threads (the audio devices') are restarted.
    action.sa_flags = SA_RESETHAND | SA_RESTART;

    for (size_t i = 0; i < std::size (kQuitSignals); ++i)
        ::sigaction (kQuitSignals[i], &action, &previousActions[i]);
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;

    for (size_t i = 0; i < std::size (kQuitSignals); ++i)
        ::sigaction (kQuitSignals[i], &previousActions[i], nullptr);

    handlerPipe.store (-1);
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (readEnd);
    ::close (writeEnd);
}

void QuitSignals::drainAndCall()
{
    char requests[16];

    while (::read (readEnd, requests, sizeof (requests)) > 0)
    {
    }

    if (onSignal)
        onSignal();
}
