#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

// The posting handle of one notification strip: what the parts of the
// program that post messages (the overload warning, the input-muted notice)
// need, without the strip itself.
//
// A Notification *is* its Mediator (it derives from this class), so the
// handle is simply the Notification seen as `const Notification::Mediator&`;
// it has no data of its own and stays valid exactly as long as the
// Notification (the main window). Posting through the const handle still
// changes the strip's queue and state. `Notification::Mediator`,
// `Notification::Key` and `Notification::Priority` name the same types where
// the strip's header is included.
//
// Message thread only.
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
    // Returns the new message's key.
    Key setNotification (const juce::String& text, Priority priority, const std::function<void()>& onClick, bool autoClose) const;

    // Withdraws the message with this key. The shown one is removed and the
    // strip slides closed; an older one disappears silently. 0, a key that is
    // gone and an empty queue change nothing. The flag does not matter.
    void requestToClose (const Key& key, bool) const;

    // True while the message with this key is queued (shown or waiting
    // underneath); 0 never is.
    bool isQueued (const Key& key) const;

    // Makes a still-queued message the shown one again: it moves to the back
    // of the queue under its old key and the strip slides in with it, as for
    // a new posting. A key that is not queued changes nothing.
    void showAgain (const Key& key) const;

private:
    friend class Notification;
    NotificationMediator() = default;
    ~NotificationMediator() = default;
    NotificationMediator (const NotificationMediator&) = delete;
    NotificationMediator& operator= (const NotificationMediator&) = delete;
};
