#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>

// While one exists, SIGTERM, SIGHUP and SIGINT (a desktop session ending,
// `systemctl --user stop`, `kill`, Ctrl-C) no longer end the process on the
// spot: each calls `onSignal` on the message thread, which quits the way the
// system asks the application to quit, so that the settings are stored and
// the audio devices are closed. A second signal of the same kind ends the
// process at once, as without this class, should that shut-down hang.
//
// Threads: the handler runs on whichever thread the signal meets and only
// writes one byte to a pipe (async-signal-safe); the message thread's event
// loop watches the pipe's other end and calls `onSignal`. Construction and
// destruction on the message thread, one instance at a time; the destructor
// puts back the handlers that were there before.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onSignal);
    ~QuitSignals();

private:
    void drainAndCall();

    std::function<void()> onSignal;
    int readEnd = -1, writeEnd = -1;
    struct sigaction previousActions[3] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignals)
};
