#pragma once

#include "host/notification/Notification.h"

#include <functional>

// One queued message of the notification strip. A default-constructed one
// (key 0, empty text, priority 0, no action, autoClose false) is what a lookup
// returns when no entry matches.
struct NotificationInfo
{
    Notification::Key key = 0;
    juce::String text;                    // one line; scrolls when wider than the strip
    int priority = static_cast<int> (Notification::Priority::Normal);
    std::function<void()> onClick;        // may be empty
    bool autoClose = false;               // slides away by itself after its display time
};
