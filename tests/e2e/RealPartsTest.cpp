#include "support/RealParts.h"
#include "support/Screenshot.h"

#include <gtest/gtest.h>

// The test harness itself: a private display and JACK server come up, are
// usable by clients, and go away with their owners.
TEST (RealParts, PrivateDisplayAndJackServerStartAndStop)
{
    std::string displayName;
    {
        vtest::PrivateDisplay display;
        displayName = display.name();
        const auto info = vtest::run ({ "xdpyinfo" }, display.env(), std::chrono::seconds (10));
        EXPECT_EQ (info.exitCode, 0) << info.output;
        const auto shot = vtest::screenshot (displayName);
        EXPECT_EQ (shot.getWidth(), 1280);
        EXPECT_EQ (shot.getHeight(), 1024);

        vtest::PrivateJackServer jack;
        EXPECT_FALSE (jack.ports ("system:playback_1").empty());
    }
    const auto after = vtest::run ({ "xdpyinfo", "-display", displayName }, {},
                                   std::chrono::seconds (10));
    EXPECT_NE (after.exitCode, 0);
}
