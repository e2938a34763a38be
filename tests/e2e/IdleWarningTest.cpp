#include "tests/support/ProgramHarness.h"
#include "tests/support/RealParts.h"
#include "tests/support/Screenshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

// The real program left idle for a minute, as a user leaves it running:
// nothing is late, so no overload warning may come, on a desktop's default
// path (ALSA's default device being PipeWire's ALSA plugin, which hands
// blocks over in bunches) and on a plain jackd.
namespace
{
using namespace std::chrono_literals;

constexpr auto kIdle = 60s;

// Watches the main window's notification strip (the top 38 rows of the
// content, below the window's own 26-pixel title bar) for `duration`; false
// as soon as the overload warning's colour shows there. The warning's colour
// is the look-and-feel's slider thumb colour (0x42A2C8) at alpha 0xDE over the
// dark window background; once posted it stays at least ten seconds, so a
// look every half second cannot miss it.
bool stripStaysClear (const vtest::RunningProgram& program, const vtest::PrivateDisplay& display,
                      std::chrono::seconds duration)
{
    const auto warning = juce::Colour (0xFF323E44).overlaidWith (juce::Colour (0xFF42A2C8).withAlpha ((juce::uint8) 0xDE));
    const auto window = program.windows().front();
    const juce::Rectangle<int> strip { window.x, window.y + vtest::kTitleBar, window.width, 38 };

    juce::Image shot;
    const bool warned = vtest::waitUntil ([&] {
        shot = vtest::screenshot (display.name());
        return vtest::countPixels (shot, strip, warning, 24) > 200;
    }, duration, 500ms);
    if (warned)
        vtest::saveScreenshot (shot.getClippedImage ({ window.x, window.y, window.width, window.height }), "idle-warning");
    return ! warned;
}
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

    EXPECT_TRUE (stripStaysClear (program, display, kIdle)) << "the overload warning came while the program was idle";

    const auto status = program.pressCloseButton();
    ASSERT_TRUE (status.has_value()) << "the program did not end after its close button";
    EXPECT_EQ (*status, 0) << program.standardError();
}

TEST (IdleProgram, NoOverloadWarningOnJackd)
{
    // Real-time, as a desktop's jackd runs: other load then delays no cycle.
    vtest::PrivateJackServer jack (48000, 512, 2, 2, vtest::PrivateJackServer::Scheduling::realtime);
    vtest::PrivateDisplay display;
    vtest::TemporaryFolder home ("vc-home");

    vtest::RunningProgram program (display, &jack, home.path());
    ASSERT_TRUE (program.waitForWindows (1).has_value()) << "no window appeared: " << program.standardError();
    ASSERT_TRUE (program.waitForPorts()) << program.standardError();

    EXPECT_TRUE (stripStaysClear (program, display, kIdle)) << "the overload warning came while the program was idle";

    const auto status = program.pressCloseButton();
    ASSERT_TRUE (status.has_value()) << "the program did not end after its close button";
    EXPECT_EQ (*status, 0) << program.standardError();
}
