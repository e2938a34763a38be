#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

class NotificationData;
class StateManager;

// The posting handle of one Notification strip. A Notification *is* its
// Mediator (it derives from this class), so the handle is simply the
// Notification seen as `const Notification::Mediator&`; it has no data of its
// own and stays valid exactly as long as the Notification (the main window).
// Posting through the const handle still changes the strip's queue and state.
//
// Use it as `Notification::Mediator`, `Notification::Key` and
// `Notification::Priority`; the name of this base is an implementation detail.
class NotificationMediator
{
public:
    // Names one posted message. 0 means none; keys are issued from 1 upwards
    // and never twice in a run.
    using Key = std::uint64_t;

    // Selects the strip colour (its alpha is replaced by 0xDE when drawn).
    enum class Priority : int
    {
        Normal = 0,  // the look-and-feel's slider thumb colour
        Caution = 1, // 0xFFECC800
        Alert = 2    // 0xFFD15A53
    };

    // Queues a message, makes it the shown one and slides the strip in (from
    // wherever it is). `onClick` (may be empty) runs when the user left-clicks
    // the message. An autoClose message slides away by itself after its
    // display time; otherwise it stays until clicked, removed or withdrawn.
    // Message thread only. Returns the new message's key.
    Key setNotification (const juce::String& text, Priority priority, const std::function<void()>& onClick, bool autoClose) const;

    // Withdraws the message with this key. The shown one is removed and the
    // strip slides closed; an older one disappears silently. 0, a key that is
    // gone and an empty queue change nothing. The flag does not matter.
    void requestToClose (const Key& key, bool) const;

private:
    friend class Notification;
    NotificationMediator() = default;
    ~NotificationMediator() = default;
    NotificationMediator (const NotificationMediator&) = delete;
    NotificationMediator& operator= (const NotificationMediator&) = delete;
};

// The main window's notification strip: a band over the top of the window's
// content in which short messages slide in, stay, and slide away. Its 16 ms
// timer is the strip's frame clock: each tick advances the strip by exactly
// one frame and repaints it, as long as the strip can be seen (on a visible,
// not minimised window). A repaint for any other reason only draws the
// current frame again. The clock is a public base so that a test can stop it
// and give the ticks itself.
//
// Owned by the main window, shown by the current content component as its
// topmost child (bounds (0, 0, width, 38), then setHoverMargin (8)).
//
// Content component's "move to back" of a still-queued entry (no mutex, all
// on the message thread):
//     auto& data = notification.getData();          // #include "host/notification/NotificationData.h"
//     auto entry = data.popData (key);
//     data.entries.push_back (std::move (entry));
//     data.notifyListeners();
//     notification.getStateManager().setState (StateManager::State::Opening); // #include "host/notification/StateManager.h"
// `data.contains (key)` tells whether a key is still queued.
class Notification : public juce::Component,
                     public juce::Timer,
                     public NotificationMediator
{
public:
    using Mediator = NotificationMediator;
    class PImpl;

    Notification();
    ~Notification() override;

    const Mediator& getMediator() const noexcept { return *this; }

    // The band under the resting label into which the label grows while the
    // mouse is over it: with height h the label rests at h - margin and rises
    // to h. Call it after the strip has its height.
    void setHoverMargin (int margin);

    // The queue and the state of this strip, for the content component's move
    // to the back (see above). Message thread only.
    NotificationData& getData() noexcept;
    StateManager& getStateManager() noexcept;

    void resized() override;

    // One tick of the frame clock.
    void timerCallback() override;

    // The frame clock's period: the strip's animations are counted in frames.
    static constexpr int kFramePeriodMs = 16;

private:
    friend class NotificationMediator;

    // Visible, as every component it lies in, in a window on the screen
    // (which may be minimised).
    bool isInAVisibleWindow() const;

    std::unique_ptr<PImpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Notification)
};
