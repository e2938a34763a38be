#include "host/BusyDetector.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>

namespace
{
// The request crosses threads as one word: the rate in the upper half, the
// size in the lower. Both are at least 1, so a request is never 0 ("none").
constexpr std::uint64_t kHalf = std::numeric_limits<std::uint32_t>::max();

std::uint64_t sanitisedRate (double sampleRate) noexcept
{
    if (! (sampleRate >= 1.0)) // also NaN
        return 1;
    return sampleRate >= static_cast<double> (kHalf) ? kHalf : static_cast<std::uint64_t> (sampleRate);
}

std::uint64_t sanitisedSize (int bufferSize) noexcept
{
    return bufferSize >= 1 ? static_cast<std::uint64_t> (bufferSize) : 1;
}

std::uint64_t packRequest (double sampleRate, int bufferSize) noexcept
{
    return (sanitisedRate (sampleRate) << 32) | sanitisedSize (bufferSize);
}

BusyDetector::Timing unpackRequest (std::uint64_t request) noexcept
{
    return BusyDetector::Timing::of (static_cast<double> (request >> 32), static_cast<int> (request & kHalf));
}
} // namespace

BusyDetector::Timing BusyDetector::Timing::of (double rate, int size) noexcept
{
    Timing t;
    t.sampleRate = sanitisedRate (rate);
    t.bufferSize = sanitisedSize (size);
    t.blockSeconds = static_cast<double> (t.bufferSize) / static_cast<double> (t.sampleRate);
    t.blocksPerWindow = static_cast<std::uint64_t> (std::ceil (windowSeconds / t.blockSeconds));
    // Multiplied in this order in double, so that the threshold of each
    // configuration is the same number wherever it is computed.
    t.thresholdNs = static_cast<std::int64_t> (t.blockSeconds * static_cast<double> (t.blocksPerWindow) * tolerance * 1e9);
    // Divided in single precision: about one second of callbacks.
    t.warmUpCallbacks = static_cast<std::uint64_t> (static_cast<float> (t.sampleRate) / static_cast<float> (t.bufferSize));
    // Both below 2^32, so the product stays inside 64 bits.
    const auto blockNanoRate = t.bufferSize * std::uint64_t { 1'000'000'000 };
    t.periodNs = static_cast<std::int64_t> (blockNanoRate / t.sampleRate);
    t.periodRemainder = blockNanoRate % t.sampleRate;
    return t;
}

BusyDetector::BusyDetector()
{
    reset (44100.0, 512);
}

void BusyDetector::reset (double sampleRate, int bufferSize)
{
    const auto request = packRequest (sampleRate, bufferSize);
    requestedTiming = unpackRequest (request);

    bool expected = false;
    if (fieldsInUse.compare_exchange_strong (expected, true, std::memory_order_acquire))
    {
        // No callback is running: apply now, and drop any request this one
        // supersedes.
        pendingRequest.store (0, std::memory_order_relaxed);
        apply (requestedTiming);
        fieldsInUse.store (false, std::memory_order_release);
    }
    else
    {
        pendingRequest.store (request, std::memory_order_release);
    }
}

void BusyDetector::apply (const Timing& newTiming) noexcept
{
    // Cleared before the request is withdrawn, so the message thread never
    // sees the old flags without a pending request.
    busyWindows.store (0, std::memory_order_release);
    timing = newTiming;
    std::fill (history.begin(), history.end(), Entry {});
    busyNs = 0;
    idleNs = 0;
    started = false;
    callbackCount = 0;
    scheduled = false;
    scheduleRemainder = 0;
    stretchMaxLagNs = 0;
    lagBeforeWindowNs = 0;
    xrunsBeforeWindow = 0;
}

std::int64_t BusyDetector::lagOf (TimePoint end) noexcept
{
    // The first callback after a reset sets the schedule; every later one
    // moves it on by exactly one block.
    if (! scheduled)
    {
        scheduleEnd = end;
        scheduled = true;
        return 0;
    }

    scheduleEnd += std::chrono::nanoseconds (timing.periodNs);
    scheduleRemainder += timing.periodRemainder;
    if (scheduleRemainder >= timing.sampleRate)
    {
        scheduleRemainder -= timing.sampleRate;
        scheduleEnd += std::chrono::nanoseconds (1);
    }
    return (end - scheduleEnd).count();
}

void BusyDetector::callbackStarted (TimePoint now) noexcept
{
    // The message thread holds the fields only while it applies a reset.
    timingThisCallback = ! fieldsInUse.exchange (true, std::memory_order_acquire);
    if (! timingThisCallback)
        return;

    if (auto request = pendingRequest.load (std::memory_order_acquire); request != 0)
    {
        apply (unpackRequest (request));
        // A newer request posted meanwhile stays for the next callback.
        pendingRequest.compare_exchange_strong (request, 0, std::memory_order_acq_rel, std::memory_order_relaxed);
    }

    if (! started)
    {
        lastTime = now;
        started = true;
    }
    if (callbackCount >= timing.warmUpCallbacks)
        idleNs += (now - lastTime).count();
    lastTime = now;
}

void BusyDetector::callbackFinished (TimePoint now, int xrunCount) noexcept
{
    if (! timingThisCallback)
        return;
    timingThisCallback = false;

    const auto lag = lagOf (now);
    if (callbackCount < timing.warmUpCallbacks)
    {
        // Untimed, but the lag the warm-up shows counts as already reached.
        stretchMaxLagNs = std::max (stretchMaxLagNs, lag);
        lagBeforeWindowNs = lag;
        xrunsBeforeWindow = xrunCount;
    }
    else
    {
        const auto timedIndex = callbackCount - timing.warmUpCallbacks;
        if (timedIndex == 0)
        {
            // The warm-up stands for the windows before the first, so the
            // bunches it has shown are not taken for lateness either.
            for (auto& entry : history)
                entry.maxLagNs = stretchMaxLagNs;
            stretchMaxLagNs = lag;
        }

        busyNs += (now - lastTime).count();
        stretchMaxLagNs = std::max (stretchMaxLagNs, lag);
        // Every window, the first after warm-up included, covers exactly
        // blocksPerWindow timed callbacks.
        if ((timedIndex + 1) % timing.blocksPerWindow == 0)
        {
            // Compared for a change, not a rise: a device that starts again
            // may count from 0.
            finishWindow (busyNs, idleNs, xrunCount != xrunsBeforeWindow);
            lagBeforeWindowNs = lag;
            xrunsBeforeWindow = xrunCount;
        }
    }
    lastTime = now;
    ++callbackCount;

    fieldsInUse.store (false, std::memory_order_release);
}

void BusyDetector::finishWindow (std::int64_t busyNsOfWindow, std::int64_t idleNsOfWindow, bool deviceLostCycles) noexcept
{
    // The lag already reached before this window, by the remembered windows
    // (the oldest, about to be replaced, included) or the warm-up; never
    // below the lag this window started from, which belongs to one of them.
    std::int64_t reachedLagNs = lagBeforeWindowNs;
    for (const auto& entry : history)
        reachedLagNs = std::max (reachedLagNs, entry.maxLagNs);

    const auto totalNs = idleNsOfWindow + busyNsOfWindow;
    const auto creditNs = reachedLagNs - lagBeforeWindowNs;
    const bool plainBusy = totalNs > timing.thresholdNs;
    const bool busy = deviceLostCycles ? plainBusy : totalNs - creditNs > timing.thresholdNs;
    history[writeIndex] = { busy, plainBusy, busyNsOfWindow, idleNsOfWindow, totalNs, stretchMaxLagNs };
    stretchMaxLagNs = std::numeric_limits<std::int64_t>::min();
    publish (writeIndex);

    if (deviceLostCycles)
    {
        // The count may have risen only after the cycle of the window before.
        // Before the first window this is an empty entry, which stays idle.
        const auto before = (writeIndex + historySize - 1) % historySize;
        history[before].busy = history[before].plainBusy;
        publish (before);
    }

    busyNs = 0;
    idleNs = 0;
    writeIndex = (writeIndex + 1) % historySize;
}

void BusyDetector::publish (std::size_t index) noexcept
{
    // Only the holder of the fields writes the set, so load and store suffice.
    const auto bit = std::uint32_t { 1 } << index;
    const auto flags = busyWindows.load (std::memory_order_relaxed);
    busyWindows.store (history[index].busy ? (flags | bit) : (flags & ~bit), std::memory_order_release);
}

std::size_t BusyDetector::countBusyWindows() const noexcept
{
    if (pendingRequest.load (std::memory_order_acquire) != 0)
        return 0;
    return std::bitset<historySize> (busyWindows.load (std::memory_order_acquire)).count();
}
