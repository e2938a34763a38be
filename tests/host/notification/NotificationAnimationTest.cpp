// The strip's states, frame counts, slides and colour change, frame by frame.

#include "tests/host/notification/NotificationTestSupport.h"

#include "host/notification/Animation.h"

#include <cmath>
#include <map>

using vtest::State;
using vtest::Strip;
using Priority = Notification::Priority;

namespace
{
// One snapshot of the strip: where its label sits and which state it is in at that moment.
struct Frame
{
    juce::Point<int> position;
    State state;
};

// Frames 1..count after the current moment, as the strip shows them.
std::vector<Frame> run (Strip& strip, int count)
{
    // Index 0 holds the picture before any frame, so frames[i] is the picture after i frames; a
    // run of 45 gives 46 entries, which is why the slides below read frames[1] to frames[45].
    std::vector<Frame> frames { { strip.labelPosition(), strip.state() } }; // index 0: before
    for (int i = 0; i < count; ++i)
    {
        strip.frame();
        frames.push_back ({ strip.labelPosition(), strip.state() });
    }
    return frames;
}

// One 45-frame slide along one axis: the moving coordinate at the listed
// frames, the other one fixed throughout, and the state ending on frame 45.
void expectSlide (const std::vector<Frame>& frames, bool alongX, const std::map<int, int>& moving, int fixed,
                  State during, State after)
{
    // along picks the coordinate that moves and across the one that must stay put, so one helper
    // checks both horizontal and vertical slides.
    const auto along = [alongX] (juce::Point<int> p) { return alongX ? p.x : p.y; };
    const auto across = [alongX] (juce::Point<int> p) { return alongX ? p.y : p.x; };

    for (const auto& [frame, value] : moving)
        EXPECT_EQ (along (frames[static_cast<size_t> (frame)].position), value) << "frame " << frame;

    // The fixed coordinate is checked on every frame of the slide, not only on the listed ones, so
    // a slide that drifts off its axis even once fails.
    for (size_t i = 1; i <= 45; ++i)
        EXPECT_EQ (across (frames[i].position), fixed) << "frame " << i;

    // The state must still be the moving one on frame 44 and switch exactly on frame 45; a slide
    // one frame longer or shorter fails one of these two checks.
    EXPECT_EQ (frames[44].state, during);
    EXPECT_EQ (frames[45].state, after);
}
} // namespace

TEST (NotificationEasing, EndPointsAndMiddles)
{
    // easeInOutExpo does not meet its end points exactly: at 0 it gives 2^-11 and at 1 it gives 1
    // minus 2^-11, while 0.5 lands exactly in the middle.
    EXPECT_EQ (Easing::easeInOutExpo (0.5), 0.5);
    EXPECT_EQ (Easing::easeInOutExpo (0.0), std::ldexp (1.0, -11));
    EXPECT_EQ (Easing::easeInOutExpo (1.0), 1.0 - std::ldexp (1.0, -11));
    EXPECT_EQ (Easing::easeOutCubic (1.0), 1.0);
    EXPECT_EQ (Easing::easeOutCubic (0.0), 0.0);
    EXPECT_EQ (Easing::easeOutCirc (1.0), 1.0);
    EXPECT_EQ (Easing::easeInOutCubic (0.5), 0.5);
    EXPECT_EQ (Easing::easeInOutCubic (1.0), 1.0);
}

TEST (NotificationEasing, ChannelsUseTheTruncatingByteRule)
{
    // Not the rounding of today's framework: 0.5 must give 127, not 128.
    const std::pair<float, int> table[] = { { -0.1f, 0 }, { 0.0f, 0 }, { 0.5f, 127 }, { 0.999f, 255 }, { 1.0f, 255 }, { 2.0f, 255 },
                                            { 0xDE / 255.0f, 0xDE } };
    // Values outside 0..1 clamp to 0 and 255, and 0.5 gives 127, so the rule truncates rather than
    // rounds.
    for (const auto& [value, byte] : table)
        EXPECT_EQ (unitToByte (value), byte) << value;

    // With the byte rule, the midpoint of black and white in every channel, alpha included, is
    // 0x7F; at 1.0 the lerp gives exactly the end colour.
    const auto lerp = ColourLerpFunctor();
    EXPECT_EQ (lerp (juce::Colour (0x00000000), juce::Colour (0xFFFFFFFF), 0.5f).getARGB(), 0x7F7F7F7Fu);
    EXPECT_EQ (lerp (juce::Colour (0x10203040), juce::Colour (0xDEECC800), 1.0f).getARGB(), 0xDEECC800u);
}

TEST (NotificationAnimation, PostingToAHiddenStripSlidesInFromTheRightEdge)
{
    Strip strip (180);
    strip.mediator.setNotification ("hello", Priority::Normal, {}, false);
    const auto frames = run (strip, 45);

    // In a strip 180 wide the label starts at x 179, hardly moves by frame 10 (178), moves fastest
    // around frames 22 and 23 (102 to 77) and is at rest at 0 from frame 44.
    expectSlide (frames, true, { { 1, 179 }, { 2, 179 }, { 10, 178 }, { 22, 102 }, { 23, 77 }, { 30, 8 }, { 44, 0 }, { 45, 0 } }, 0,
                 State::Opening, State::Shown);
}

TEST (NotificationAnimation, ClosingSlidesTheLabelUpAndLeavesTheOpenButton)
{
    Strip strip (180);
    const auto key = strip.postAndOpen ("hello");
    strip.mediator.requestToClose (key, false);
    // One frame more than the slide, so the strip is checked one frame after it has reached
    // Closed.
    const auto frames = run (strip, 46);

    // The label rises from y 0 to y -30 over 45 frames, x staying 0.
    expectSlide (frames, false, { { 1, -1 }, { 5, -8 }, { 10, -15 }, { 22, -25 }, { 44, -29 }, { 45, -30 } }, 0,
                 State::Closing, State::Closed);

    // The band left at the top is half the resting label.
    EXPECT_EQ (strip.controller().openButton.getBounds(), juce::Rectangle<int> (0, 0, 180, 15));
}

TEST (NotificationAnimation, WhereTheSlideStartsDependsOnTheState)
{
    // Frame 1 and frame 45 after a new posting (or a reopening), from each
    // state the strip can be in.
    struct Case
    {
        const char* what;
        std::function<void (Strip&)> prepare;
        bool reopen;
        juce::Point<int> frame1;
        juce::Point<int> frame10;
    };

    // Each prepare puts a fresh strip into one of the states from which a new posting or a
    // reopening can start.
    const auto shown = [] (Strip& s) { s.postAndOpen ("old"); };
    const auto closingHalfway = [] (Strip& s)
    {
        s.postAndOpen ("old");
        s.controller().menuItemChosen (ComponentController::minimizeItem);
        s.frames (10); // y -15
    };
    const auto closed = [] (Strip& s)
    {
        s.postAndOpen ("old");
        s.controller().menuItemChosen (ComponentController::minimizeItem);
        s.frames (45);
    };

    // Opening from a resting label stays put; from half-closed it comes down
    // (y from -15); from Closed it jumps to the right edge; reopening comes
    // straight down from above.
    const Case cases[] = {
        { "posting while shown", shown, false, { 0, 0 }, { 0, 0 } },
        { "posting while closing", closingHalfway, false, { 0, -14 }, { 0, -7 } },
        { "posting while closed", closed, false, { 179, 0 }, { 178, 0 } },
        { "reopening from closed", closed, true, { 0, -28 }, { 0, -14 } },
    };

    // A new strip per case, so no case inherits the state or the frames of the one before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Strip strip (180);
        c.prepare (strip);

        // Reopening goes through a click on the open button; every other case posts a new message
        // of a different priority.
        if (c.reopen)
            strip.controller().buttonClicked (&strip.controller().openButton);
        else
            strip.mediator.setNotification ("new", Priority::Caution, {}, false);

        const auto frames = run (strip, 45);
        EXPECT_EQ (frames[1].position, c.frame1);
        EXPECT_EQ (frames[10].position, c.frame10);
        // A reopening is announced as Reopening, not Opening, yet every case ends at rest at (0,
        // 0) on frame 45.
        EXPECT_EQ (frames[44].state, c.reopen ? State::Reopening : State::Opening);
        EXPECT_EQ (frames[45].position, juce::Point<int> (0, 0));
        EXPECT_EQ (frames[45].state, State::Shown);
    }
}

TEST (NotificationAnimation, TheColourMovesToTheNewPriorityOverTheOpening)
{
    Strip strip (180);
    strip.postAndOpen ("normal");
    // The Normal colour is the look and feel's slider thumb colour with alpha 0xDE; Caution is
    // 0xDEECC800, so both share the same alpha.
    const auto normal = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::Slider::thumbColourId).withAlpha (static_cast<juce::uint8> (0xDE));
    EXPECT_EQ (strip.controller().label.colour, normal);
    EXPECT_EQ (strip.controller().openButton.colour, normal);

    strip.mediator.setNotification ("caution", Priority::Caution, {}, false);
    // After 22 of the 45 opening frames the colour lies between the two, and since both ends have
    // alpha 0xDE the blend keeps it.
    strip.frames (22);
    const auto halfway = strip.controller().label.colour;
    EXPECT_NE (halfway, normal);
    EXPECT_NE (halfway, juce::Colour (0xDEECC800));
    EXPECT_EQ (halfway.getAlpha(), 0xDE);

    // 22 plus 23 frames complete the opening, so the colour must now be the Caution colour
    // exactly.
    strip.frames (23);
    EXPECT_EQ (strip.controller().label.colour, juce::Colour (0xDEECC800));
    EXPECT_EQ (Animation::colourOf (static_cast<int> (Priority::Alert)), juce::Colour (0xDED15A53));
}

TEST (NotificationAnimation, OnlyAutoCloseMessagesCountTheirDisplayTime)
{
    Strip stays (180);
    stays.postAndOpen ("stays", Priority::Normal, false);
    // Without autoClose the strip stays Shown for 2000 frames and its timer counts no frames at
    // all.
    stays.frames (2000);
    EXPECT_EQ (stays.state(), State::Shown);
    EXPECT_EQ (stays.controller().transitionTimer.frameCount, 0u);

    // 600 frames after the message came to rest it starts sliding away.
    Strip closes (180);
    closes.postAndOpen ("closes", Priority::Normal, true);
    // The 599th frame at rest still shows the message and the 600th starts the closing; 45 frames
    // later the strip is Closed.
    closes.frames (599);
    EXPECT_EQ (closes.state(), State::Shown);
    closes.frame();
    EXPECT_EQ (closes.state(), State::Closing);
    closes.frames (45);
    EXPECT_EQ (closes.state(), State::Closed);

    // Nothing expires: the message is still queued behind the open button.
    EXPECT_EQ (closes.keys(), (std::vector<Notification::Key> { 1 }));
    EXPECT_TRUE (closes.controller().openButton.hasNotifications);
}

TEST (NotificationAnimation, StateManagerTellsItsListenersInOrderEvenWithoutAChange)
{
    StateManager manager;
    // The timer is built on the manager, and setState below resets its frameCount from 17 to 0.
    TransitionTimer timer (manager);
    std::vector<int> order;

    struct Recorder : StateManager::Listener
    {
        Recorder (std::vector<int>& o, int i) : order (o), id (i) {}
        void stateChanged (State, State) override { order.push_back (id); }
        std::vector<int>& order;
        int id;
    } first (order, 1), second (order, 2);

    manager.addListener (&first);
    manager.addListener (&second);

    timer.frameCount = 17;
    // setState notifies its listeners, in the order they were added, even when the state it sets
    // is the one the strip is in; setStateUnlessAlready then calls neither of them.
    manager.setState (State::Hidden);
    EXPECT_EQ (order, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (timer.frameCount, 0u);

    manager.setStateUnlessAlready (State::Hidden);
    EXPECT_EQ (order.size(), 2u);

    manager.removeListener (&first);
    // A removed listener hears nothing more; only the second one is called.
    manager.setState (State::Closed);
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 2 }));
}
