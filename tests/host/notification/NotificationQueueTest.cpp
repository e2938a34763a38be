// The notification queue and its posting handle: keys, withdrawal of the
// shown and of older messages, and what must change nothing.

#include "tests/host/notification/NotificationTestSupport.h"

#include <memory>

using vtest::State;
using vtest::Strip;
using Priority = Notification::Priority;

TEST (NotificationQueue, KeysCountUpAndAreNeverIssuedTwice)
{
    Strip strip;

    // Keys start at 1 and go up by one with each posting, whatever its text or priority.
    EXPECT_EQ (strip.mediator.setNotification ("a", Priority::Normal, {}, false), 1u);
    EXPECT_EQ (strip.mediator.setNotification ("a", Priority::Caution, {}, false), 2u);

    // The same text twice is two messages; the later one is shown.
    EXPECT_EQ (strip.keys(), (std::vector<Notification::Key> { 1, 2 }));
    EXPECT_EQ (strip.controller().label.info.key, 2u);

    // Once the queue is empty the next key is 3, not 1: keys are never reused.
    strip.mediator.requestToClose (2, false);
    strip.mediator.requestToClose (1, false);
    EXPECT_TRUE (strip.data().entries.empty());
    EXPECT_EQ (strip.mediator.setNotification ("b", Priority::Normal, {}, true), 3u);
}

TEST (NotificationQueue, EveryPostingShowsTheNewMessageAndRestartsTheOpening)
{
    Strip strip;
    vtest::StateSpy spy (strip.notification.getStateManager());

    strip.mediator.setNotification ("first", Priority::Normal, {}, false);
    strip.frames (10);
    // A new posting 10 frames into an opening starts the opening again from frame 0 and takes the
    // new message's text and autoClose.
    strip.mediator.setNotification ("second", Priority::Caution, {}, true);

    // Opening is announced again although the strip already was opening.
    EXPECT_EQ (spy.seen, (std::vector<State> { State::Opening, State::Opening }));
    EXPECT_EQ (strip.controller().transitionTimer.frameCount, 0u);
    EXPECT_EQ (strip.controller().label.info.text, "second");
    EXPECT_TRUE (strip.controller().transitionTimer.autoClose);
}

// Each case gives the key to close, the keys left afterwards, the strip's state, how many times
// the queue told its listeners and which key the label then shows.
TEST (NotificationQueue, RequestToCloseTable)
{
    // Queue 1, 2, 3 with 3 shown.
    struct Case
    {
        const char* what;
        bool emptyQueue;
        Notification::Key key;
        std::vector<Notification::Key> remaining;
        State state;
        int queueNotifications;
        Notification::Key labelKey;
    };

    // Closing the shown key 3 starts the closing and leaves key 2 on the label; closing an older
    // key removes it without touching the strip; key 0 or an unknown key changes nothing and tells
    // no one.
    const Case cases[] = {
        { "the shown one", false, 3, { 1, 2 }, State::Closing, 1, 2 },
        { "an older one", false, 1, { 2, 3 }, State::Shown, 1, 3 },
        { "key 0", false, 0, { 1, 2, 3 }, State::Shown, 0, 3 },
        { "a key never issued", false, 9, { 1, 2, 3 }, State::Shown, 0, 3 },
        { "an empty queue", true, 1, {}, State::Hidden, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Strip strip;

        if (! c.emptyQueue)
        {
            strip.mediator.setNotification ("one", Priority::Normal, {}, false);
            strip.mediator.setNotification ("two", Priority::Normal, {}, false);
            strip.postAndOpen ("three");
        }

        // The spies are attached after the setup, so they see only what requestToClose does.
        vtest::QueueSpy queueSpy (strip.data());
        vtest::StateSpy stateSpy (strip.notification.getStateManager());
        strip.mediator.requestToClose (c.key, true);

        EXPECT_EQ (strip.keys(), c.remaining);
        EXPECT_EQ (strip.state(), c.state);
        EXPECT_EQ (queueSpy.calls, c.queueNotifications);
        EXPECT_EQ (stateSpy.seen.size(), c.state == State::Closing ? 1u : 0u);
        EXPECT_EQ (strip.controller().label.info.key, c.labelKey);
    }
}

TEST (NotificationQueue, AKeyThatIsGoneChangesNothing)
{
    Strip strip;
    const auto older = strip.mediator.setNotification ("older", Priority::Normal, {}, false);
    strip.postAndOpen ("newer");
    strip.mediator.requestToClose (older, false);

    vtest::QueueSpy queueSpy (strip.data());
    // Closing a key that has already gone tells the queue's listeners nothing, and
    // closeNotification hands back an entry with key 0.
    strip.mediator.requestToClose (older, false);
    EXPECT_EQ (strip.data().closeNotification (older).key, 0u);

    EXPECT_EQ (queueSpy.calls, 0);
    EXPECT_EQ (strip.keys(), (std::vector<Notification::Key> { 2 }));
    EXPECT_EQ (strip.state(), State::Shown);
}

TEST (NotificationQueue, PopDataAndCloseNotificationReturnTheRemovedEntry)
{
    NotificationData data;
    for (const auto* text : { "one", "two", "three", "four" })
        data.addNotification (text, Priority::Caution, {}, true);

    vtest::QueueSpy spy (data);

    // popData neither locks nor notifies, and keeps the order of the rest.
    const auto popped = data.popData (2);
    EXPECT_EQ (popped.key, 2u);
    EXPECT_EQ (popped.text, "two");
    EXPECT_EQ (popped.priority, 1);
    EXPECT_TRUE (popped.autoClose);
    EXPECT_EQ (spy.calls, 0);

    // A key that is not there gives an empty entry: key 0, no text, no action and autoClose false.
    const auto missing = data.popData (2);
    EXPECT_EQ (missing.key, 0u);
    EXPECT_TRUE (missing.text.isEmpty());
    EXPECT_FALSE (missing.onClick);
    EXPECT_FALSE (missing.autoClose);

    // closeNotification removes the entry like popData but tells the listeners once.
    const auto closed = data.closeNotification (3);
    EXPECT_EQ (closed.text, "three");
    EXPECT_EQ (spy.calls, 1);

    ASSERT_EQ (data.entries.size(), 2u);
    EXPECT_EQ (data.entries[0].text, "one");
    EXPECT_EQ (data.entries[1].text, "four");
    EXPECT_TRUE (data.contains (4));
    EXPECT_FALSE (data.contains (3));
    EXPECT_FALSE (data.contains (0));

    // The mutex is free again after each operation.
    EXPECT_TRUE (data.mutex.try_lock());
    data.mutex.unlock();
}

TEST (NotificationQueue, ShowAgainMovesAQueuedEntryToTheBackWithItsKey)
{
    // The content component's path for a notice that is still queued behind
    // a newer message.
    Strip strip;
    const auto notice = strip.mediator.setNotification ("muted", Priority::Caution, {}, false);
    strip.postAndOpen ("overload", Priority::Normal, true);

    EXPECT_TRUE (strip.mediator.isQueued (notice));
    // The notice moves behind key 2 under its own key and is shown with its own autoClose (false),
    // not that of the message that was shown.
    strip.mediator.showAgain (notice);

    EXPECT_EQ (strip.keys(), (std::vector<Notification::Key> { 2, notice }));
    EXPECT_EQ (strip.controller().label.info.key, notice);
    EXPECT_FALSE (strip.controller().transitionTimer.autoClose);

    // The usual 45-frame opening brings it to rest at (0, 0) with its own text.
    strip.frames (45);
    EXPECT_EQ (strip.state(), State::Shown);
    EXPECT_EQ (strip.controller().label.textLabel.getText(), "muted");
    EXPECT_EQ (strip.labelPosition(), juce::Point<int> (0, 0));
}

TEST (NotificationQueue, ShowAgainOfAKeyThatIsNotQueuedChangesNothing)
{
    // Moving the empty entry that a lookup of a missing key gives would show
    // a blank message under key 0.
    Strip strip;
    const auto gone = strip.mediator.setNotification ("gone", Priority::Normal, {}, false);
    strip.postAndOpen ("shown");
    strip.mediator.requestToClose (gone, false);

    // Key 0, a removed key and a key never issued each leave the queue, the listeners and the
    // state untouched.
    for (const Notification::Key key : { Notification::Key (0), gone, Notification::Key (9) })
    {
        SCOPED_TRACE (key);
        vtest::QueueSpy queueSpy (strip.data());
        vtest::StateSpy stateSpy (strip.notification.getStateManager());

        EXPECT_FALSE (strip.mediator.isQueued (key));
        strip.mediator.showAgain (key);

        EXPECT_EQ (strip.keys(), (std::vector<Notification::Key> { 2 }));
        EXPECT_EQ (queueSpy.calls, 0);
        EXPECT_TRUE (stateSpy.seen.empty());
        EXPECT_EQ (strip.state(), State::Shown);
    }
}

TEST (NotificationQueue, QueuedActionsAreDestroyedWithTheStripWithoutRunning)
{
    // Each action holds a copy of runs; a use_count of 1 afterwards shows both actions were
    // destroyed with the strip, and a count of 0 shows neither ran.
    auto runs = std::make_shared<int> (0);
    {
        Strip strip;
        strip.mediator.setNotification ("one", Priority::Normal, [runs] { ++*runs; }, false);
        strip.mediator.setNotification ("two", Priority::Normal, [runs] { ++*runs; }, true);
        strip.frames (50);
    }
    EXPECT_EQ (runs.use_count(), 1);
    EXPECT_EQ (*runs, 0);
}
