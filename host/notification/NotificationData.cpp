/*
 * Implements the queue: keys come from a counter starting at 1, so 0 is never issued and marks
 * "not found". addNotification and closeNotification hold the mutex while changing entries and
 * calling the listeners. popData, contains and notifyListeners do not lock, so callers that change
 * entries directly call notifyListeners themselves.
 */
#include "host/notification/NotificationData.h"

#include <algorithm>

Notification::Key NotificationData::addNotification (const juce::String& text, Notification::Priority priority,
                                                     const std::function<void()>& onClick, bool autoClose)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Post-increment: the first posting gets key 1, the next 2.
    const auto key = nextKey++;
    entries.push_back ({ key, text, static_cast<int> (priority), onClick, autoClose });
    notifyListeners();
    return key;
}

NotificationInfo NotificationData::popData (const Notification::Key& key)
{
    const auto found = std::find_if (entries.begin(), entries.end(), [&key] (const NotificationInfo& entry) { return entry.key == key; });
    if (found == entries.end())
        return {};

    // Moved out before erase, which invalidates found.
    auto removed = std::move (*found);
    entries.erase (found);
    return removed;
}

NotificationInfo NotificationData::closeNotification (const Notification::Key& key)
{
    const std::lock_guard<std::mutex> lock (mutex);
    auto removed = popData (key);

    // Closing 0, a key that is gone or one never issued must not tell the
    // strip about a change that did not happen (no entry has key 0).
    if (removed.key != 0)
        notifyListeners();

    return removed;
}

bool NotificationData::contains (const Notification::Key& key) const
{
    // Key 0 returns false without searching.
    return key != 0
        && std::any_of (entries.begin(), entries.end(), [&key] (const NotificationInfo& entry) { return entry.key == key; });
}

void NotificationData::notifyListeners()
{
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->dataChanged (entries);
}

void NotificationData::addListener (Listener* listener)
{
    listeners.push_back (listener);
}

void NotificationData::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}
