#pragma once

// Runs some of a test's work in a child process, for code that may hang or crash
// the process (as the framework's settings reader did on hostile files): the
// test then fails instead of taking the whole suite down or waiting for the
// suite's timeout.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>

namespace vtest
{

// The exit status of `body` run in a forked child (its result as the exit
// code, 128 + the signal's number when a signal ended it), or nothing when it
// had not ended after `timeout` (it is killed then). The child must not touch
// the display or the message loop: it shares their connections with this
// process.
inline std::optional<int> runInChild (const std::function<int()>& body, std::chrono::milliseconds timeout)
{
    const auto pid = ::fork();

    if (pid < 0)
        return std::nullopt;

    if (pid == 0)
    {
        int code = 125;

        try
        {
            code = body();
        }
        catch (...)
        {
        }

        // No exit handlers: they belong to this process's framework state.
        ::_exit (code);
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;

    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return std::nullopt;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

} // namespace vtest
