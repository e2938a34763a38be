// The strip's frame clock: one frame per tick and none per repaint, frames
// only while the strip can be seen, no repaint while nothing in it moves, and
// in the program's window nothing repainted but the strip's band.

#include "tests/host/ApplicationTest.h"
#include "tests/host/notification/NotificationTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RealParts.h"
#include "tests/support/Screenshot.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

// Last: Xlib's macros (None, Bool, Status...) clash with JUCE's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using vtest::State;
using vtest::Strip;
using Priority = Notification::Priority;
using vtest::StandaloneAppTest;

namespace
{
const juce::String kLongText = "The input is muted. Untick Mute audio input in the audio settings to hear the changed voice again.";

void tick (Notification& notification, int count = 1)
{
    for (int i = 0; i < count; ++i)
        notification.timerCallback();
}

// Records every repaint that reaches a component from itself or its children,
// in the component's coordinates, and lets none through (the component is
// not drawn while it is installed).
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate ({ 0, 0, 1 << 20, 1 << 20 }); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> areas;
};

RepaintRecorder& recordRepaints (juce::Component& component)
{
    auto recorder = std::make_unique<RepaintRecorder>();
    auto& recorded = *recorder;
    component.setCachedComponentImage (recorder.release()); // the component owns it
    recorded.areas.clear(); // the repaint that installing it asks for
    return recorded;
}

// Sets the window's ICCCM state as a window manager does when it minimises
// (IconicState) or restores (NormalState) it; the framework reads this
// property to tell whether a window is minimised.
void setWindowManagerState (juce::Component& window, long state)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto handle = static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (window.getWindowHandle()));
    const auto atom = XInternAtom (display, "WM_STATE", False);
    long data[2] = { state, 0 };
    XChangeProperty (display, handle, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*> (data), 2);
    XSync (display, False);
    XCloseDisplay (display);
}
} // namespace

TEST (NotificationFrameClock, EachTickIsOneFrameHoweverOftenTheStripIsRepainted)
{
    Strip probe;
    const auto textWidth = probe.textWidthOf (kLongText);
    Strip strip (textWidth - 100, true); // scrollFrames 200
    strip.notification.stopTimer();      // the test gives the ticks
    strip.mediator.setNotification (kLongText, Priority::Caution, {}, false);
    strip.frames (44 + 61); // shown frame 61: the text starts to move
    auto& label = strip.controller().label;
    ASSERT_EQ (label.scrollPosition, 61u);
    ASSERT_EQ (label.textLabel.getX(), 0);

    // Each tick repaints the strip, and the text moving inside it asks for
    // more repaints; the loop carries them all out before the next tick.
    constexpr int ticks = 20;
    for (int i = 0; i < ticks; ++i)
    {
        tick (strip.notification);
        vtest::pump (40);
    }

    EXPECT_EQ (label.scrollPosition, 61u + ticks);
    EXPECT_EQ (label.textLabel.getX(), -10); // shown frame 81
    EXPECT_EQ (strip.controller().transitionTimer.frameCount, 0u);

    // The repaints did happen: the strip is on the screen in its colour.
    const auto screen = vtest::screenshot (std::getenv ("DISPLAY"));
    const auto corner = strip.notification.getScreenPosition();
    const auto shown = screen.getPixelAt (corner.x + 2, corner.y + 2);
    EXPECT_GT (shown.getRed(), 0x80) << shown.toString();
    EXPECT_LT (shown.getBlue(), 0x40) << shown.toString();
}

TEST (NotificationFrameClock, TicksCountOnlyWhileTheStripCanBeSeen)
{
    Strip strip (180, true);
    strip.notification.stopTimer();
    strip.mediator.setNotification ("hello", Priority::Normal, {}, true);
    const auto& frames = strip.controller().transitionTimer.frameCount;

    tick (strip.notification, 5);
    EXPECT_EQ (frames, 5u);

    setWindowManagerState (strip.notification, IconicState);
    ASSERT_TRUE (strip.notification.getPeer()->isMinimised());
    tick (strip.notification, 5);
    EXPECT_EQ (frames, 5u) << "minimised";

    setWindowManagerState (strip.notification, NormalState);
    tick (strip.notification, 5);
    EXPECT_EQ (frames, 10u);

    strip.notification.setVisible (false);
    tick (strip.notification, 5);
    EXPECT_EQ (frames, 10u) << "hidden";

    strip.notification.setVisible (true);
    tick (strip.notification, 5);
    EXPECT_EQ (frames, 15u);

    // In no window at all (as between two content components).
    Strip loose;
    loose.mediator.setNotification ("hello", Priority::Normal, {}, true);
    tick (loose.notification, 5);
    EXPECT_EQ (loose.controller().transitionTimer.frameCount, 0u);
}

TEST (NotificationFrameClock, AClosedStripAtRestCountsFramesWithoutRepainting)
{
    Strip strip (180, true);
    strip.notification.stopTimer();
    auto& recorded = recordRepaints (strip.notification);
    const auto& frames = strip.controller().transitionTimer.frameCount;
    const auto repaintsOver = [&] (int ticks)
    {
        recorded.areas.clear();
        tick (strip.notification, ticks);
        return recorded.areas.size();
    };

    // Hidden: nothing to draw, but the frames count.
    EXPECT_EQ (repaintsOver (20), 0u);
    EXPECT_EQ (frames, 20u);

    // Sliding in, every frame is drawn; then a message that stays.
    strip.mediator.setNotification ("older", Priority::Normal, {}, false);
    const auto key = strip.mediator.setNotification ("newer", Priority::Caution, {}, false);
    EXPECT_GE (repaintsOver (45), 45u);
    ASSERT_EQ (strip.state(), State::Shown);

    // Sliding away leaves the open button glowing at the top; after the
    // slide's last frame nothing moves any more.
    strip.mediator.requestToClose (key, false);
    EXPECT_GE (repaintsOver (45), 45u);
    ASSERT_EQ (strip.state(), State::Closed);
    EXPECT_EQ (repaintsOver (30), 0u);
    EXPECT_EQ (frames, 30u);

    // The mouse over the button makes the glow grow for 30 frames, each drawn.
    strip.moveMouse ({ 90, 7 });
    EXPECT_GE (repaintsOver (30), 30u);
    EXPECT_EQ (strip.controller().openButton.hoverFrames, OpenButton::kHoverFrames);
    EXPECT_EQ (repaintsOver (20), 0u);
    EXPECT_EQ (frames, 80u);

    // A hidden window counts no frames either.
    strip.notification.setVisible (false);
    tick (strip.notification, 5);
    EXPECT_EQ (frames, 80u);

    strip.notification.setCachedComponentImage (nullptr);
}

// In the program's window the editor lies under the strip: while the strip
// rests nothing is repainted, and while it moves nothing but its band.
TEST_F (StandaloneAppTest, TheWindowRepaintsOnlyTheStripsBandAndOnlyWhileItMoves)
{
    auto& mainWindow = start();
    auto& strip = mainWindow.notification;
    ASSERT_EQ (strip.getStateManager().state, State::Hidden);
    ASSERT_TRUE (strip.isShowing());

    auto& recorded = recordRepaints (mainWindow);
    const auto band = mainWindow.getLocalArea (&strip, strip.getLocalBounds());
    ASSERT_EQ (band.getHeight(), 38);

    vtest::pump (500);
    EXPECT_TRUE (recorded.areas.empty()) << recorded.areas.size() << " repaints, the first " << recorded.areas.front().toString();

    strip.getMediator().setNotification (kLongText, Priority::Normal, {}, false);
    EXPECT_TRUE (vtest::waitUntil ([&] {
        vtest::pump (20);
        return strip.getStateManager().state == State::Shown;
    }, std::chrono::seconds (20), std::chrono::milliseconds (1)));
    vtest::pump (200);
    EXPECT_GT (recorded.areas.size(), 45u);

    for (const auto& area : recorded.areas)
        ASSERT_TRUE (band.contains (area)) << area.toString() << " lies outside the strip's band " << band.toString();

    mainWindow.setCachedComponentImage (nullptr);
}
