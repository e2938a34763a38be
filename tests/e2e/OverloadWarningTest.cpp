#include "tests/support/OverloadWarning.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <optional>
#include <thread>

// The real program starved of processor time on a plain jackd: the server
// drops the cycles the program misses and reports them, and the overload
// warning must come.
namespace
{
using namespace std::chrono_literals;

// The late cycles by which the warning must have come, a generous limit: a
// window in which a cycle was lost is busy, and four busy windows of the
// last twenty (about two seconds) bring the warning.
constexpr std::size_t kLateCycles = 200;

// How the program is starved: stopped for `stop` every `between`.
struct Starvation
{
    int period; // the server's frames per cycle at 48 kHz
    std::chrono::microseconds stop, between;
};

// Stops and continues the program as the starvation says, from a thread of
// its own, while alive; the program runs on at the end. The process is
// signalled by its id (the test's thread does not reap it meanwhile). The
// thread asks for real-time scheduling, so that a busy machine does not
// stretch the stops; without it they only cost more cycles.
class Starving
{
public:
    Starving (pid_t programToStarve, const Starvation& how)
        : program (programToStarve),
          worker ([this, how] {
              sched_param priority {};
              priority.sched_priority = 70;
              realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority) == 0;
              while (! done)
              {
                  kill (program, SIGSTOP);
                  std::this_thread::sleep_for (how.stop);
                  kill (program, SIGCONT);
                  ++stops;
                  std::this_thread::sleep_for (how.between);
              }
          })
    {
    }

    ~Starving()
    {
        done = true;
        worker.join();
        kill (program, SIGCONT);
    }

    int count() const { return stops; }
    bool ranRealtime() const { return realtime; }

private:
    const pid_t program;
    std::atomic<bool> done { false }, realtime { false };
    std::atomic<int> stops { 0 };
    std::thread worker;
};

void expectTheWarningUnder (const Starvation& how)
{
    vtest::ProgramOnJackd run (how.period);
    ASSERT_TRUE (run.isUp());
    auto& program = run.program;
    const auto& lateCycles = run.lateCycles;
    const auto& display = run.display;

    // The warning comes once per run: one that came already leaves nothing to show.
    if (const auto early = vtest::watchForOverloadWarning (program, display, 10s, "overload-warning-idle"))
    {
        const auto late = vtest::lateCyclesBefore (lateCycles, *early);
        ASSERT_GT (late, 0u) << "the overload warning came in the first 10 s, before the program was starved, "
                                "and the server reported no late cycle before it";
        GTEST_SKIP() << "the server reported " << late << " late cycles in the first 10 s, before the program "
                     << "was starved, and the warning came then; it comes once per run, so this run shows nothing";
    }

    // Starved until the warning shows or the server has reported kLateCycles
    // late cycles. The warning must have come by then: after the starving it
    // can only be on its way, as it looks back over about two seconds.
    const auto before = lateCycles.count();
    const auto lateSinceStarving = [&] { return lateCycles.count() - before; };
    std::optional<vtest::OverloadWarningSeen> warning;
    int stops = 0;
    bool realtime = false;
    {
        Starving starving (program.process().pid(), how);
        warning = vtest::watchForOverloadWarning (program, display, 120s, "overload-warning",
                                                  [&] { return lateSinceStarving() >= kLateCycles; });
        stops = starving.count();
        realtime = starving.ranRealtime();
    }
    const auto late = lateSinceStarving();
    std::cout << stops << " stops of the program (" << (realtime ? "" : "not ") << "from a real-time thread), "
              << late << " late cycles reported" << (warning ? ", then the warning" : "") << std::endl;
    ASSERT_GT (late, 0u) << "the server reported no late cycle in " << stops << " stops of the program";

    if (! warning)
        warning = vtest::watchForOverloadWarning (program, display, 10s, "overload-warning");
    EXPECT_TRUE (warning.has_value()) << "no overload warning after " << stops << " stops of the program, in which "
                                      << "the server reported " << late << " late cycles";

    const auto status = program.pressCloseButton();
    ASSERT_TRUE (status.has_value()) << "the program did not end after its close button";
    EXPECT_EQ (*status, 0) << program.standardError();
}
} // namespace

// A desktop's usual cycle of 512 frames: each stop of 25 ms costs one to
// three cycles of 10.7 ms.
TEST (OverloadedProgram, WarningComesWhenTheServerDropsItsCycles)
{
    expectTheWarningUnder ({ 512, 25ms, 200ms });
}

// Cycles of 64 frames, lost one at a time: a stop of 2 ms, one and a half
// cycles, costs one cycle of 1.33 ms more often than not and rarely two. One
// lost cycle lengthens its window of 0.1 s by only a third of a millisecond
// beyond the limit, less than the lag that stops without a loss leave behind
// and catch up again.
TEST (OverloadedProgram, WarningComesWhenTheServerDropsSmallCyclesOneAtATime)
{
    expectTheWarningUnder ({ 64, 2ms, 100ms });
}
