#pragma once

#include "host/notification/Notification.h"
#include "host/notification/NotificationInfo.h"

#include <mutex>
#include <vector>

// The notification queue: every posted message in posting order, the last
// entry being the one the strip shows. Entries stay until they are withdrawn
// or removed by the user; nothing expires.
//
// Everything runs on the message thread. `mutex` is taken only around a
// posting and a withdrawal, with the listeners called under it, so a listener
// must not post or withdraw (the mutex is not recursive). The strip's mouse
// commands and the content component change `entries` directly and then call
// notifyListeners() themselves.
class NotificationData
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Called with the whole queue after each change.
        virtual void dataChanged (const std::vector<NotificationInfo>& entries) = 0;
    };

    NotificationData() = default;

    // Appends a message under the mutex with the next key, tells the
    // listeners and returns the key. The strip state is the caller's business.
    Notification::Key addNotification (const juce::String& text, Notification::Priority priority,
                                       const std::function<void()>& onClick, bool autoClose);

    // Removes the first entry with this key and returns it, or the empty
    // NotificationInfo when none matches. Neither locks nor notifies.
    NotificationInfo popData (const Notification::Key& key);

    // Removes the entry with this key under the mutex, tells the listeners and
    // returns it. 0 or a key that is not queued returns the empty
    // NotificationInfo and tells nobody.
    NotificationInfo closeNotification (const Notification::Key& key);

    // True when an entry with this (non-zero) key is queued.
    bool contains (const Notification::Key& key) const;

    // Calls dataChanged (entries) on every listener in registration order.
    void notifyListeners();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    std::mutex mutex;
    Notification::Key nextKey = 1;
    std::vector<NotificationInfo> entries;
    std::vector<Listener*> listeners;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationData)
};
