#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

namespace vtest
{

// Runs the message loop for this long, so that timers, value listeners,
// asynchronous windows, posted commands and deferred deletions do their work.
inline void pump (int milliseconds = 100)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs the message loop in short turns until `condition` holds after one of
// them, or `timeout` has passed; returns whether it holds.
inline bool pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    for (;;)
    {
        pump (20);

        if (condition())
            return true;

        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

} // namespace vtest
