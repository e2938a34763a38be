#include "tests/support/RealParts.h"
#include "tests/support/Screenshot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

// The test harness itself: a private display and JACK server come up, are
// usable by clients, and go away with their owners.
TEST (RealParts, PrivateDisplayAndJackServerStartAndStop)
{
    pid_t displayServer = -1;
    {
        vtest::PrivateDisplay display;
        const auto displayName = display.name();
        displayServer = display.serverPid();
        const auto info = vtest::run ({ "xdpyinfo" }, display.env(), std::chrono::seconds (10));
        EXPECT_EQ (info.exitCode, 0) << info.output;
        const auto shot = vtest::screenshot (displayName);
        EXPECT_EQ (shot.getWidth(), 1280);
        EXPECT_EQ (shot.getHeight(), 1024);

        vtest::PrivateJackServer jack;
        EXPECT_FALSE (jack.ports ("system:playback_1").empty());
    }
    // The server process is gone. (Its display number may already serve
    // another test's server, so asking for the display proves nothing.)
    EXPECT_EQ (kill (displayServer, 0), -1);
    EXPECT_EQ (errno, ESRCH);
}
