#include "tests/support/OverloadWarning.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

// The real program left idle for a minute, as a user leaves it running: no
// overload warning may come for nothing, on a desktop's default path (ALSA's
// default device being PipeWire's ALSA plugin, which hands blocks over in
// bunches) and on a plain jackd. On jackd a warning is right when the server
// itself reported late cycles just before it (a loaded machine can make even
// a real-time server or client late); only a warning without such a report
// fails the test.
namespace
{
using namespace std::chrono_literals;

constexpr auto kIdle = 60s;
} // namespace

TEST (IdleProgram, NoOverloadWarningOnPipeWiresAlsaDefault)
{
    if (! vtest::PrivatePipeWire::alsaAvailable())
        GTEST_SKIP() << "PipeWire or its ALSA plugin is not there (cmake/install-deps.sh, tests/CMakeLists.txt)";

    vtest::PrivatePipeWire pipewire (false);
    vtest::PrivateDisplay display;
    vtest::TemporaryFolder home ("vc-home");
    vtest::PrivatePipeWire::useAsAlsaDefault (home.path());

    // A fresh start: ALSA's default device at its 44100 Hz and 512 samples,
    // quality "Very Low".
    vtest::RunningProgram program (display, nullptr, home.path(), pipewire.env());
    ASSERT_TRUE (program.waitForWindows (1).has_value()) << "no window appeared: " << program.standardError();
    ASSERT_TRUE (vtest::waitUntil ([&] { return ! pipewire.links ("ALSA Playback:output_FL").empty(); }, 30s, 200ms))
        << "the program's ALSA playback did not come up: " << program.standardError();

    EXPECT_FALSE (vtest::watchForOverloadWarning (program, display, kIdle, "idle-warning-alsa"))
        << "the overload warning came while the program was idle";

    const auto status = program.pressCloseButton();
    ASSERT_TRUE (status.has_value()) << "the program did not end after its close button";
    EXPECT_EQ (*status, 0) << program.standardError();
}

TEST (IdleProgram, NoOverloadWarningOnJackd)
{
    vtest::ProgramOnJackd run (512);
    ASSERT_TRUE (run.isUp());
    auto& program = run.program;
    const auto& lateCycles = run.lateCycles;
    const auto& display = run.display;

    if (const auto warning = vtest::watchForOverloadWarning (program, display, kIdle, "idle-warning-jackd"))
    {
        const auto late = vtest::lateCyclesBefore (lateCycles, *warning);
        EXPECT_GT (late, 0u) << "the overload warning came while the program was idle, and the server reported no "
                                "late cycle before it (" << lateCycles.count() << " in the whole run)";
        if (late > 0)
            std::cout << "the overload warning came after the server reported " << late
                      << " late cycles: the machine was too busy even for the real-time server" << std::endl;
    }

    const auto status = program.pressCloseButton();
    ASSERT_TRUE (status.has_value()) << "the program did not end after its close button";
    EXPECT_EQ (*status, 0) << program.standardError();
}
