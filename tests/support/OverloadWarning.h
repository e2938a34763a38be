#pragma once

#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

// The overload warning of the real program, as a user sees it in the main
// window's notification strip, and the JACK server's own account of the
// cycles that came late, which tells whether the warning was right.
namespace vtest
{

// The real program on a fresh HOME and a private display, playing on a
// real-time jackd (as a desktop's runs: other load then rarely delays a
// cycle) at 48 kHz with `period` frames, with a client of the test's own
// that counts the server's reports of late cycles.
struct ProgramOnJackd
{
    explicit ProgramOnJackd (int period);

    // Whether the program's window and ports came up; says why not.
    ::testing::AssertionResult isUp();

    PrivateJackServer jack;
    LateCycleReports lateCycles;
    PrivateDisplay display;
    TemporaryFolder home { "vc-home" };
    RunningProgram program;
};

// When the warning was seen: it came after the last look that found the
// strip clear and before the look that found it.
struct OverloadWarningSeen
{
    std::chrono::steady_clock::time_point lastClear, seen;
};

// Looks at the strip every half second for `duration`, or until `enough`
// holds (when given), and as soon as the warning shows there saves a
// screenshot of the main window as `shotName` and says when. The warning
// stays at least ten seconds once posted, so no look misses it.
std::optional<OverloadWarningSeen> watchForOverloadWarning (const RunningProgram& program, const PrivateDisplay& display,
                                                            std::chrono::milliseconds duration, const char* shotName,
                                                            const std::function<bool()>& enough = {});

// The late cycles the server reported in the time that could have brought
// the warning: the program warns once enough of its windows of the last two
// seconds or so were busy, and looks again every 100 ms.
std::size_t lateCyclesBefore (const LateCycleReports& reports, const OverloadWarningSeen& warning);

} // namespace vtest
