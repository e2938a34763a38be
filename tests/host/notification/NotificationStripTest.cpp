// What the user sees and touches of the strip: the text change, display
// times and scrolling, the colours as drawn, the hover, the clicks, the menu
// and the open button.

#include "tests/host/notification/NotificationTestSupport.h"

#include "tests/support/RealParts.h"
#include "tests/support/DesktopWindows.h"
#include "tests/support/MessageLoop.h"

#include <chrono>
#include <memory>

using vtest::State;
using vtest::Strip;
using Priority = Notification::Priority;

namespace
{
const juce::String kLongText = "The input is muted. Untick Mute audio input in the audio settings to hear the changed voice again.";

juce::Colour pixel (const Strip& strip, int x, int y)
{
    return strip.image.getPixelAt (x, y);
}

void expectColour (juce::Colour actual, juce::Colour expected)
{
    EXPECT_EQ (actual.getAlpha(), expected.getAlpha()) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getRed(), expected.getRed(), 3) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 3) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 3) << actual.toString() << " vs " << expected.toString();
}
} // namespace

TEST (NotificationStrip, TheTextCrossFadesAtTheMiddleOfTheOpening)
{
    Strip strip;
    strip.postAndOpen ("old");
    auto& textLabel = strip.controller().label.textLabel;

    strip.mediator.setNotification ("new", Priority::Normal, {}, false);
    strip.frames (11);
    EXPECT_NEAR (textLabel.getAlpha(), 0.5f, 0.01f);
    strip.frames (10);
    EXPECT_EQ (textLabel.getText(), "old"); // frame 21
    strip.frame();
    EXPECT_EQ (textLabel.getText(), "new"); // frame 22: the change, invisible
    EXPECT_EQ (textLabel.getAlpha(), 0.0f);
    EXPECT_EQ (textLabel.findColour (juce::Label::textColourId), juce::Colour (0xDE000000));
    strip.frames (22);
    EXPECT_EQ (textLabel.getAlpha(), 1.0f); // frame 44
}

TEST (NotificationStrip, DisplayTimeFollowsHowFarTheTextMustScroll)
{
    // The strip is made narrower than the text by the given amount.
    struct Case
    {
        int tooWide; // < 0: the text fits
        std::uint64_t scrollFrames;
        std::uint64_t showFrames;
    };

    const Case cases[] = { { -1, 0, 600 }, { 100, 200, 600 }, { 300, 600, 780 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tooWide);
        Strip probe;
        const auto textWidth = probe.textWidthOf (kLongText);
        ASSERT_GT (textWidth, 400);

        Strip strip (c.tooWide < 0 ? textWidth + 20 : textWidth - c.tooWide);
        strip.postAndOpen (kLongText, Priority::Normal, true);

        auto& label = strip.controller().label;
        EXPECT_EQ (label.textWidth, static_cast<std::uint64_t> (textWidth));
        EXPECT_EQ (label.scrollFrames, c.scrollFrames);
        EXPECT_EQ (strip.controller().transitionTimer.showFrames, c.showFrames);
        EXPECT_EQ (label.textLabel.getWidth(), std::max (textWidth, strip.notification.getWidth()));

        strip.frames (static_cast<int> (c.showFrames) - 1);
        EXPECT_EQ (strip.state(), State::Shown);
        strip.frame();
        EXPECT_EQ (strip.state(), State::Closing);
    }
}

TEST (NotificationStrip, ALongTextRestsScrollsRestsAndStartsOver)
{
    Strip probe;
    const auto textWidth = probe.textWidthOf (kLongText);
    Strip strip (textWidth - 100); // scrollFrames 200, cycle 380
    strip.mediator.setNotification (kLongText, Priority::Caution, {}, false);
    strip.frames (44);

    // Shown frame m is the m-th repaint in Shown (the first is the one that
    // makes the message Shown).
    const std::pair<int, int> table[] = { { 1, 0 }, { 60, 0 }, { 61, 0 }, { 62, -1 }, { 160, -50 },
                                          { 260, -100 }, { 379, -100 }, { 380, 0 }, { 442, -1 } };
    int m = 0;
    for (const auto& [frame, x] : table)
    {
        strip.frames (frame - m);
        m = frame;
        EXPECT_EQ (strip.controller().label.textLabel.getX(), x) << "shown frame " << frame;
    }

    // A text that fits never moves.
    Strip fits;
    fits.postAndOpen ("short", Priority::Normal, false);
    fits.frames (300);
    EXPECT_EQ (fits.controller().label.textLabel.getX(), 0);
}

TEST (NotificationStrip, EachPriorityIsDrawnInItsColourAtAlphaDE)
{
    const auto normal = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::Slider::thumbColourId);
    const std::pair<Priority, juce::Colour> table[] = { { Priority::Normal, normal },
                                                        { Priority::Caution, juce::Colour (0xFFECC800) },
                                                        { Priority::Alert, juce::Colour (0xFFD15A53) } };

    for (const auto& [priority, colour] : table)
    {
        SCOPED_TRACE (colour.toString());
        Strip strip;
        strip.postAndOpen ("", priority, false);
        strip.frame();

        expectColour (pixel (strip, 5, 2), colour.withAlpha (static_cast<juce::uint8> (0xDE)));
        expectColour (pixel (strip, 175, 29), colour.withAlpha (static_cast<juce::uint8> (0xDE)));
        // The hover margin under the resting label stays clear.
        EXPECT_EQ (pixel (strip, 90, 31).getAlpha(), 0);
    }
}

TEST (NotificationStrip, AnAutoCloseMessageShowsItsCountdown)
{
    Strip strip;
    const auto caution = juce::Colour (0xFFECC800);
    strip.mediator.setNotification ("", Priority::Caution, {}, true);

    // Opaque while it slides in (the colour itself is still on its way).
    strip.frames (30);
    EXPECT_EQ (pixel (strip, 170, 2).getAlpha(), 0xFF);

    // Half the display time gone: the left half is translucent.
    strip.frames (15 + 300);
    expectColour (pixel (strip, 85, 2), caution.withAlpha (static_cast<juce::uint8> (0xDE)));
    expectColour (pixel (strip, 95, 2), caution);

    strip.frames (270);
    expectColour (pixel (strip, 170, 2), caution.withAlpha (static_cast<juce::uint8> (0xDE)));
    expectColour (pixel (strip, 179, 2), caution);
}

TEST (NotificationStrip, HoveringRaisesTheLabelAndHoldsTheCountdown)
{
    Strip strip (180, true);
    strip.moveMouse ({ 90, 100 }); // nowhere near: the strip is 38 high
    strip.postAndOpen (kLongText, Priority::Normal, true);
    strip.frames (100);
    auto& label = strip.controller().label;
    auto& timer = strip.controller().transitionTimer;
    EXPECT_EQ (timer.frameCount, 100u);
    EXPECT_EQ (label.getHeight(), 30);

    strip.moveMouse ({ 90, 15 });
    strip.frames (12);
    EXPECT_EQ (label.getHeight(), 38);
    EXPECT_TRUE (timer.paused);
    // The first hovered frame still counts: the label tells the timer after it ticked.
    EXPECT_EQ (timer.frameCount, 101u);
    const auto scrolled = label.scrollPosition;

    strip.frames (1000);
    EXPECT_EQ (strip.state(), State::Shown);
    EXPECT_EQ (timer.frameCount, 101u);
    EXPECT_NE (label.scrollPosition, scrolled); // scrolling goes on

    strip.moveMouse ({ 90, 100 });
    strip.frames (12);
    EXPECT_EQ (label.getHeight(), 30);
    EXPECT_FALSE (timer.paused);
    // Likewise the first frame after leaving is still held.
    EXPECT_EQ (timer.frameCount, 112u);
}

TEST (NotificationStrip, TheNewTextSinksTheLabelEvenUnderTheMouse)
{
    Strip strip (180, true);
    strip.moveMouse ({ 100, 100 });
    strip.postAndOpen ("first");
    auto& label = strip.controller().label;

    // A second message opens in place; the mouse arrives during the opening.
    strip.mediator.setNotification ("second", Priority::Normal, {}, false);
    strip.frames (5);
    strip.moveMouse ({ 100, 10 });
    strip.frames (12); // frame 17
    EXPECT_EQ (label.getHeight(), 38);

    strip.frames (17); // frame 34: the text changed on frame 22
    EXPECT_EQ (label.textLabel.getText(), "second");
    EXPECT_EQ (label.getHeight(), 30);
    strip.frames (11);
    EXPECT_EQ (strip.state(), State::Shown);
    EXPECT_EQ (label.getHeight(), 30);

    // It rises again only after the mouse leaves and comes back.
    strip.moveMouse ({ 100, 100 });
    strip.moveMouse ({ 100, 10 });
    strip.frames (12);
    EXPECT_EQ (label.getHeight(), 38);
}

TEST (NotificationStrip, LeftClickRunsTheActionRemovesTheMessageAndCloses)
{
    // Table of buttons pressed on the shown message of the queue [older, newer].
    struct Case
    {
        juce::ModifierKeys::Flags button;
        int runs;
        std::vector<Notification::Key> remaining;
        State state;
    };

    const Case cases[] = {
        { juce::ModifierKeys::leftButtonModifier, 1, { 1 }, State::Closing },
        { juce::ModifierKeys::middleButtonModifier, 0, { 1, 2 }, State::Shown },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        Strip strip (180, true);
        int runs = 0;
        strip.mediator.setNotification ("older", Priority::Normal, {}, false);
        strip.postAndOpen ("newer", Priority::Caution, false, [&runs] { ++runs; });

        strip.click ({ 90, 15 }, c.button);

        EXPECT_EQ (runs, c.runs);
        EXPECT_EQ (strip.keys(), c.remaining);
        EXPECT_EQ (strip.state(), c.state);
        EXPECT_EQ (strip.controller().label.info.key, c.remaining.back());
    }
}

TEST (NotificationStrip, RightClickOpensTheStripMenu)
{
    const auto menu = ComponentController::createMenu();
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.emplace_back (it.getItem().itemID, it.getItem().text);

    const std::vector<std::pair<int, juce::String>> expected = {
        { 1, "Minimize" }, { 2, "Remove" }, { 0, "" }, { 3, "Clear all notifications" }
    };
    EXPECT_EQ (items, expected);

    Strip strip (180, true);
    strip.postAndOpen ("message");
    strip.click ({ 90, 15 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    // Dismissing it does nothing, once the menu's callback has run (the
    // message loop deletes the menu after it).
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_TRUE (vtest::pumpUntil ([] { return vtest::menusAndDialogs().isEmpty(); }, std::chrono::seconds (5)));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (strip.keys(), (std::vector<Notification::Key> { 1 }));
    EXPECT_EQ (strip.state(), State::Shown);
}

TEST (NotificationStrip, MenuCommandsTable)
{
    struct Case
    {
        const char* what;
        int item;
        std::vector<Notification::Key> remaining;
        State state;
        bool hasNotifications;
    };

    const Case cases[] = {
        { "Minimize keeps it queued", ComponentController::minimizeItem, { 1, 2 }, State::Closing, true },
        { "Remove does not run the action", ComponentController::removeItem, { 1 }, State::Closing, true },
        { "Clear all", ComponentController::clearAllItem, {}, State::Closing, false },
        { "dismissed", 0, { 1, 2 }, State::Shown, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Strip strip;
        int runs = 0;
        strip.mediator.setNotification ("older", Priority::Normal, [&runs] { ++runs; }, false);
        strip.postAndOpen ("newer", Priority::Caution, false, [&runs] { ++runs; });
        vtest::QueueSpy spy (strip.data());

        strip.controller().menuItemChosen (c.item);

        EXPECT_EQ (runs, 0);
        EXPECT_EQ (strip.keys(), c.remaining);
        EXPECT_EQ (strip.state(), c.state);
        EXPECT_EQ (strip.controller().openButton.hasNotifications, c.hasNotifications);
        EXPECT_EQ (spy.calls, c.remaining.size() == 2 ? 0 : 1);
    }

    // A menu answered after the message was replaced acts on the queue as it is.
    Strip strip;
    strip.postAndOpen ("first");
    strip.mediator.setNotification ("second", Priority::Normal, {}, false);
    strip.controller().menuItemChosen (ComponentController::removeItem);
    EXPECT_EQ (strip.keys(), (std::vector<Notification::Key> { 1 }));
}

TEST (NotificationStrip, TheOpenButtonGlowsAndBringsTheNewestMessageBack)
{
    Strip strip (180, true);
    strip.mediator.setNotification ("older", Priority::Normal, {}, false);
    strip.postAndOpen ("newer", Priority::Caution, false);
    strip.controller().menuItemChosen (ComponentController::minimizeItem);
    strip.frames (46);
    ASSERT_EQ (strip.state(), State::Closed);

    // A glow hanging from the top edge, a quarter of the 15-pixel band high.
    EXPECT_GT (pixel (strip, 90, 0).getAlpha(), 0x80);
    EXPECT_NEAR (pixel (strip, 90, 0).getRed(), 0xEC, 2);
    EXPECT_EQ (pixel (strip, 90, 4).getAlpha(), 0);
    EXPECT_EQ (pixel (strip, 90, 20).getAlpha(), 0);

    strip.click ({ 90, 7 });
    EXPECT_EQ (strip.state(), State::Reopening);
    strip.frames (45);
    EXPECT_EQ (strip.state(), State::Shown);
    EXPECT_EQ (strip.labelPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (strip.controller().label.info.text, "newer");
    EXPECT_EQ (strip.controller().label.textLabel.getText(), "newer");
}

TEST (NotificationStrip, AfterClearAllTheOpenButtonShowsNothingAndDoesNothing)
{
    Strip strip (180, true);
    strip.postAndOpen ("message", Priority::Alert, false);
    strip.controller().menuItemChosen (ComponentController::clearAllItem);
    strip.frames (46);
    ASSERT_EQ (strip.state(), State::Closed);
    EXPECT_EQ (strip.controller().openButton.getBounds(), juce::Rectangle<int> (0, 0, 180, 15));

    for (int y = 0; y < vtest::kStripHeight; ++y)
        EXPECT_EQ (pixel (strip, 90, y).getAlpha(), 0) << "row " << y;

    strip.click ({ 90, 7 });
    strip.frames (5);
    EXPECT_EQ (strip.state(), State::Closed);
}

TEST (NotificationStrip, TheWindowsTimerDrivesTheFrames)
{
    // No frame is driven by hand here: the strip's own timer repaints it on
    // the display, and the repaints move it through its states.
    Strip strip (180, true);
    strip.mediator.setNotification ("hello", Priority::Normal, {}, true);

    EXPECT_TRUE (vtest::pumpUntil ([&] { return strip.state() == State::Shown; }, std::chrono::seconds (20)));
    EXPECT_EQ (strip.labelPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (strip.controller().label.textLabel.getText(), "hello");
}

TEST (NotificationStrip, TheOpenButtonGrowsWithTheClosingSlide)
{
    Strip strip (180);
    strip.mediator.setNotification ("older", Priority::Normal, {}, false);
    const auto key = strip.postAndOpen ("newer", Priority::Caution, false);
    strip.mediator.requestToClose (key, false);

    // Frame k: the label has risen by -y pixels and the band under it is as
    // high, up to 15; the glow hangs a quarter of the band from its top edge.
    const std::tuple<int, int, bool> table[] = { { 1, 1, false }, { 2, 3, false }, { 3, 5, true }, { 10, 15, true } };
    int frame = 0;
    for (const auto& [k, height, glows] : table)
    {
        strip.frames (k - frame);
        frame = k;
        const auto band = strip.controller().openButton.getBounds();
        EXPECT_EQ (band, juce::Rectangle<int> (0, 30 - height, 180, height)) << "frame " << k;
        EXPECT_EQ (pixel (strip, 90, band.getY()).getAlpha() > 0, glows) << "frame " << k;
        EXPECT_EQ (pixel (strip, 90, band.getBottom() - 1).getAlpha(), 0) << "frame " << k;
    }
}
