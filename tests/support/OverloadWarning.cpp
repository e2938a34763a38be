#include "tests/support/OverloadWarning.h"

#include "tests/support/Screenshot.h"

namespace vtest
{

namespace
{
using namespace std::chrono_literals;

// How far before the warning a late cycle may lie: the program's look-back
// of about two seconds (twenty windows of at least 0.1 s), its next look, the
// strip's slide-in and a report that comes a little after its cycle, with
// room to spare.
constexpr auto kLookBack = 5s;
} // namespace

ProgramOnJackd::ProgramOnJackd (int period)
    : jack (48000, period, 2, 2, PrivateJackServer::Scheduling::realtime),
      lateCycles (jack),
      program (display, &jack, home.path())
{
}

::testing::AssertionResult ProgramOnJackd::isUp()
{
    if (! program.waitForWindows (1).has_value())
        return ::testing::AssertionFailure() << "no window appeared: " << program.standardError();
    if (! program.waitForPorts())
        return ::testing::AssertionFailure() << "the program's ports did not come up: " << program.standardError();
    return ::testing::AssertionSuccess();
}

std::optional<OverloadWarningSeen> watchForOverloadWarning (const RunningProgram& program, const PrivateDisplay& display,
                                                            std::chrono::milliseconds duration, const char* shotName,
                                                            const std::function<bool()>& enough)
{
    // The strip covers the top 38 rows of the content, below the window's
    // own 26-pixel title bar. The warning's colour is the look-and-feel's
    // slider thumb colour (0x42A2C8) at alpha 0xDE over the dark window
    // background.
    const auto warning = juce::Colour (0xFF323E44).overlaidWith (juce::Colour (0xFF42A2C8).withAlpha ((juce::uint8) 0xDE));
    const auto window = program.windows().front();
    const juce::Rectangle<int> strip { window.x, window.y + kTitleBar, window.width, 38 };

    juce::Image shot;
    auto lastClear = std::chrono::steady_clock::now();
    bool warned = false;
    waitUntil ([&] {
        const auto lookedAt = std::chrono::steady_clock::now();
        shot = screenshot (display.name());
        warned = countPixels (shot, strip, warning, 24) > 200;
        if (! warned)
            lastClear = lookedAt;
        return warned || (enough && enough());
    }, duration, 500ms);
    if (! warned)
        return std::nullopt;

    saveScreenshot (shot.getClippedImage ({ window.x, window.y, window.width, window.height }), shotName);
    return OverloadWarningSeen { lastClear, std::chrono::steady_clock::now() };
}

std::size_t lateCyclesBefore (const LateCycleReports& reports, const OverloadWarningSeen& warning)
{
    return reports.countBetween (warning.lastClear - kLookBack, warning.seen);
}

} // namespace vtest
