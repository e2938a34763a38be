#include "host/QuitSignals.h"
#include "tests/host/ChildProcess.h"
#include "tests/support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

namespace
{
std::atomic<int> earlierHandlerCalls { 0 };

extern "C" void earlierHandler (int)
{
    earlierHandlerCalls.fetch_add (1);
}

// Installs a counting handler for the signal for the test's length, so that
// a signal the class does not catch cannot end the test process.
class EarlierHandler
{
public:
    explicit EarlierHandler (int signalNumber) : sig (signalNumber)
    {
        struct sigaction action {};
        action.sa_handler = earlierHandler;
        sigemptyset (&action.sa_mask);
        ::sigaction (sig, &action, &previous);
    }

    ~EarlierHandler() { ::sigaction (sig, &previous, nullptr); }

private:
    int sig;
    struct sigaction previous {};
};

} // namespace

// Each quit signal reaches the message thread as one quit request, and the
// destructor puts back the handler that was there before.
TEST (QuitSignals, EachQuitSignalAsksTheMessageThreadToQuit)
{
    for (const int sig : { SIGTERM, SIGHUP, SIGINT })
    {
        SCOPED_TRACE (sig);
        EarlierHandler earlier (sig);
        earlierHandlerCalls = 0;
        int requests = 0;

        {
            QuitSignals signals ([&requests] {
                EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                ++requests;
            });

            ASSERT_EQ (::raise (sig), 0);
            EXPECT_TRUE (vtest::pumpUntil ([&requests] { return requests == 1; }, std::chrono::seconds (1)));
            EXPECT_EQ (earlierHandlerCalls.load(), 0);
        }

        ASSERT_EQ (::raise (sig), 0);
        EXPECT_EQ (earlierHandlerCalls.load(), 1);
        vtest::pump (20);
        EXPECT_EQ (requests, 1);
    }
}

// A second signal of the same kind, should the shut-down hang, ends the
// process as it would without the class. (In a child: it ends it.)
TEST (QuitSignals, SecondSignalEndsTheProcess)
{
    for (const int sig : { SIGTERM, SIGHUP, SIGINT })
    {
        SCOPED_TRACE (sig);
        const auto status = vtest::runInChild ([sig] {
            QuitSignals signals ([] {});
            ::raise (sig);
            ::raise (sig);
            return 0;
        }, std::chrono::seconds (10));

        ASSERT_TRUE (status.has_value());
        EXPECT_EQ (*status, 128 + sig);
    }
}
