/*
 * Tests the standalone app's content component: the mute notice it posts to the notification strip
 * (found by the content's mute key), its layout around the editor with the strip on top, and a
 * notice that outlives a state reset. Each test starts the app through the fixture, then changes
 * holder or component state and pumps the message loop so asynchronous listeners have run before
 * anything is checked.
 */
#include "tests/host/ApplicationTest.h"

#include "host/notification/NotificationData.h"
#include "host/notification/StateManager.h"

#include <algorithm>

namespace
{
using vtest::StandaloneAppTest;

// Compared exactly with the posted entry's text, so any change to the notice wording must be made
// here too.
const juce::String kMutedText (juce::CharPointer_UTF8 ("ミュート状態です。解除するには Mute audio input チェックを外してください。"));

// Without the pump, checks right after the assignment would still see the state from before the
// change.
void setMuted (CustomStandalonePluginHolder& holder, bool muted)
{
    holder.shouldMuteInput = muted;
    vtest::pump(); // the value's listeners are told asynchronously
}

// Linear search by key; returns null when no entry has that key. The pointer points into the entry
// list, so it is only good until that list changes.
const NotificationInfo* findEntry (NotificationData& data, Notification::Key key)
{
    const auto found = std::find_if (data.entries.begin(), data.entries.end(), [key] (const auto& e) { return e.key == key; });
    return found != data.entries.end() ? &*found : nullptr;
}

TEST_F (StandaloneAppTest, MutedNoticeIsPostedMovedToTheBackAndWithdrawn)
{
    auto& mainWindow = start();
    auto& data = mainWindow.notification.getData();
    auto& states = mainWindow.notification.getStateManager();
    // A key of 0 means no mute notice is posted.
    EXPECT_EQ (content().getMuteKey(), 0u);

    setMuted (holder(), true);
    const auto first = content().getMuteKey();
    ASSERT_NE (first, 0u);
    ASSERT_FALSE (data.entries.empty());
    EXPECT_EQ (data.entries.back().key, first);
    EXPECT_EQ (data.entries.back().text, kMutedText);
    EXPECT_EQ (data.entries.back().priority, static_cast<int> (Notification::Priority::Caution));
    EXPECT_FALSE (data.entries.back().autoClose);
    EXPECT_TRUE (static_cast<bool> (data.entries.back().onClick));

    // A newer message covers it; the switch reported as muted again brings
    // the same entry back to the front and opens the strip with it.
    const auto newer = mainWindow.notification.getMediator().setNotification ("newer", Notification::Priority::Normal, {}, true);
    // Setting the strip to Shown first makes the switch to Opening checked below a visible effect
    // of the mute report.
    states.setState (StateManager::State::Shown);
    content().inputMutedChanged (true);
    ASSERT_EQ (data.entries.size(), 2u);
    EXPECT_EQ (data.entries.back().key, first);
    EXPECT_EQ (data.entries.front().key, newer);
    EXPECT_EQ (content().getMuteKey(), first);
    EXPECT_EQ (states.state, StateManager::State::Opening);

    setMuted (holder(), false);
    EXPECT_EQ (findEntry (data, first), nullptr);
    EXPECT_NE (findEntry (data, newer), nullptr);

    // Unmuted while nothing is listed changes nothing.
    content().inputMutedChanged (false);
    // Only the newer entry is left, and an unmute report with no mute notice listed must not
    // remove it.
    EXPECT_EQ (data.entries.size(), 1u);

    // Muting again is a new notice with a new key.
    setMuted (holder(), true);
    // Keys only grow here, so the new notice's key is greater than the withdrawn one.
    EXPECT_GT (content().getMuteKey(), first);
    EXPECT_NE (findEntry (data, content().getMuteKey()), nullptr);
}

TEST_F (StandaloneAppTest, StoredMuteSwitchShowsTheNoticeAtStart)
{
    // Stored before start, so the notice must come from startup itself, with no setMuted call.
    storeSettings ({ { "shouldMuteInput", "1" } });
    auto& mainWindow = start();

    const auto key = content().getMuteKey();
    ASSERT_NE (key, 0u);
    ASSERT_FALSE (mainWindow.notification.getData().entries.empty());
    EXPECT_EQ (mainWindow.notification.getData().entries.back().key, key);
}

TEST_F (StandaloneAppTest, ContentFollowsTheEditorWithTheStripOnTop)
{
    auto& mainWindow = start();
    auto& shown = content();
    auto* editor = processor().getActiveEditor();
    ASSERT_NE (editor, nullptr);

    // The content matches the editor's bounds, the window is the content plus its border, and the
    // strip spans the top 38 pixels as the last child, so it is drawn above the editor.
    const auto check = [&] {
        EXPECT_EQ (shown.getLocalBounds(), editor->getBounds());
        EXPECT_EQ (mainWindow.getContentComponentBorder().addedTo (shown.getBounds()).getWidth(), mainWindow.getWidth());
        EXPECT_EQ (mainWindow.notification.getBounds(), juce::Rectangle<int> (0, 0, shown.getWidth(), 38));
        EXPECT_EQ (shown.getIndexOfChildComponent (&mainWindow.notification), shown.getNumChildComponents() - 1);
    };

    check();
    editor->setSize (editor->getWidth() + 40, editor->getHeight() + 30);
    // Gives the resize time to reach the content component and the window before checking again.
    vtest::pump (50);
    check();
    EXPECT_EQ (mainWindow.getHeight(), mainWindow.getContentComponentBorder().getTopAndBottom() + editor->getHeight());
}

TEST_F (StandaloneAppTest, NoticeFromBeforeAResetStillOpensTheAudioSettings)
{
    auto& mainWindow = start();
    auto& data = mainWindow.notification.getData();
    setMuted (holder(), true);
    const auto oldKey = content().getMuteKey();

    // The reset deletes the content component that posted the notice; the
    // notice stays queued beside the new component's own.
    mainWindow.restoreDefaultState();
    vtest::pump();

    const auto newKey = content().getMuteKey();
    EXPECT_NE (newKey, oldKey);
    EXPECT_NE (findEntry (data, newKey), nullptr);
    const auto* oldEntry = findEntry (data, oldKey);
    ASSERT_NE (oldEntry, nullptr);

    // The action is copied out of the entry, so calling it does not depend on the entry staying in
    // the list.
    const auto action = oldEntry->onClick;
    ASSERT_TRUE (static_cast<bool> (action));
    action();
    EXPECT_NE (vtest::waitForDialog ("Audio/MIDI Settings"), nullptr);

    // Exactly one dialog: the click opened the settings once.
    const auto dialogs = vtest::desktopWindows<juce::DialogWindow>();
    ASSERT_EQ (dialogs.size(), 1);
    EXPECT_EQ (dialogs.getFirst()->getName(), "Audio/MIDI Settings");
}

} // namespace
