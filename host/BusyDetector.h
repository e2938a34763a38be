#pragma once

#include "shared/velk/container/fixed_array.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ratio>
#include <type_traits>

// Tells when the processor cannot keep up with the audio device: every device
// callback is timed, the callbacks are grouped into windows of about 0.1 s,
// and a window is busy when it took more than 1 % longer than its nominal
// length (late callbacks stretch the wall time between them).
//
// A window's length is counted from the furthest point the callbacks had
// already reached, not from the end of the window before it. Devices may hand
// blocks over in bunches (PipeWire's ALSA plugin delivers a 44.1 kHz stream in
// the quanta of its 48 kHz graph: two blocks at once, then a pause), so the
// end of one window can lie 10 ms or more before or after its place while
// every block comes on time. The lag of a callback is how far its end lies
// behind the device's schedule (the first callback's end plus one block
// length per callback since). A window is credited with the lag the recent
// windows (and the warm-up) have already shown beyond the lag it started
// from: catching up on a bunch is not lateness, while processing that cannot
// keep up raises the lag beyond anything seen, window after window. When the
// lag never falls back, this is the plain rule above; the credit looks back
// only over the remembered windows, so a device clock that runs a little
// fast cannot hide a later overload for long.
//
// A cycle the device dropped because a callback missed it (JACK does so) shows
// only as lag gained for good, which the lag of one window cannot tell from a
// spike that will catch up; and lag that caught up (a server that woke late
// and then ran its cycles back to back) may have reached more than the cycle
// adds, so the credit would forgive the loss. The device, though, counts the
// cycles it lost (JACK's xrun reports, ALSA's over- and underruns). A window
// in which that count rose gets no credit: the plain rule judges it. The count
// may rise a little after the cycle (JACK reports on another thread), so the
// window before it is judged again by the plain rule as well.
//
// Threads. The audio thread owns every counting field (the timing in use, the
// counters, the accumulators, the schedule and the lags, the device's count
// before the window, `lastTime`, `writeIndex`, `history`): it reads and writes
// them between callbackStarted and callbackFinished of one callback, which is
// also handed the device's count there. `reset` runs on the
// message thread: while no callback is running it applies the new timing at
// once (so it holds before the device starts); while one runs it posts the
// request in `pendingRequest`, and the audio thread applies it at the start of
// its next callback. Both sides claim the fields through `fieldsInUse` with a
// single exchange and never wait: the message thread posts instead, and the
// audio thread, in the rare callback that meets a reset being applied, leaves
// that callback untimed (a reset starts a warm-up anyway). The message thread
// reads only `busyWindows`, the busy flags of the history published as one
// atomic bit set, and reads none while a reset is still pending, so windows
// from before a reset never count.
class BusyDetector
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    static_assert (std::is_same_v<Clock::period, std::nano>, "callbacks are timed in nanoseconds");

    // One finished window. Only `busy`, `plainBusy` and `maxLagNs` are read;
    // the times are kept with them.
    struct Entry
    {
        bool busy = false;      // the window, less its credit, exceeded thresholdNs
        bool plainBusy = false; // the window itself exceeded thresholdNs
        std::int64_t busyNs = 0;
        std::int64_t idleNs = 0;
        std::int64_t totalNs = 0;  // idleNs + busyNs
        std::int64_t maxLagNs = 0; // the greatest lag of its callbacks
    };

    static constexpr double windowSeconds = 0.1; // window length aimed at
    static constexpr double tolerance = 1.01;    // a window is busy above 101 % of its nominal length
    static constexpr std::size_t busyLimit = 4;  // busy windows that call for the warning
    static constexpr std::size_t historySize = 20;

    // What one device configuration makes of the window rule.
    struct Timing
    {
        std::uint64_t sampleRate = 0;      // Hz, truncated
        std::uint64_t bufferSize = 0;      // samples per callback
        double blockSeconds = 0.0;         // bufferSize / sampleRate
        std::uint64_t blocksPerWindow = 0; // ceil (windowSeconds / blockSeconds)
        std::int64_t thresholdNs = 0;      // blockSeconds x blocksPerWindow x tolerance x 1e9, truncated
        std::uint64_t warmUpCallbacks = 0; // about one second of callbacks, left untimed after a reset
        // One block in nanoseconds: periodNs and periodRemainder / sampleRate,
        // so that the schedule never drifts from the exact block length.
        std::int64_t periodNs = 0;
        std::uint64_t periodRemainder = 0;

        // A rate or size below 1 counts as 1: devices report positive values,
        // and this keeps every division defined.
        static Timing of (double sampleRate, int bufferSize) noexcept;
    };

    // Holds the timing of 44100 Hz and 512 samples.
    BusyDetector();

    // Message thread: starts over with this device configuration (history
    // cleared, warm-up again).
    void reset (double sampleRate, int bufferSize);

    // Audio thread: the first and the last step of every device callback,
    // with the clock read there, and at the last the device's count of lost
    // cycles (AudioIODevice::getXRunCount; any count that only changes when a
    // cycle is lost will do). Constant work, no allocation, no lock.
    void callbackStarted (TimePoint now) noexcept;
    void callbackFinished (TimePoint now, int xrunCount = 0) noexcept;

    // Message thread: the timing of the latest reset.
    const Timing& getTiming() const noexcept { return requestedTiming; }

    // Message thread: how many of the last historySize windows were busy
    // (0 while a reset is still to be applied).
    std::size_t countBusyWindows() const noexcept;

private:
    void apply (const Timing& newTiming) noexcept;
    std::int64_t lagOf (TimePoint end) noexcept;
    void finishWindow (std::int64_t busyNsOfWindow, std::int64_t idleNsOfWindow, bool deviceLostCycles) noexcept;
    void publish (std::size_t index) noexcept;

    // Owned by whoever holds fieldsInUse (the audio thread during a callback).
    Timing timing;
    bool started = false;
    std::uint64_t callbackCount = 0;
    std::size_t writeIndex = 0;
    velk::container::fixed_array<Entry> history { historySize };
    std::int64_t busyNs = 0;
    std::int64_t idleNs = 0;
    TimePoint lastTime {};
    // The device's schedule: where the latest callback should have ended.
    bool scheduled = false;
    TimePoint scheduleEnd {};
    std::uint64_t scheduleRemainder = 0; // in 1 / sampleRate ns, below sampleRate
    std::int64_t stretchMaxLagNs = 0;    // the greatest lag of the warm-up, or of the window in progress
    std::int64_t lagBeforeWindowNs = 0;  // the lag of the callback before the window in progress
    int xrunsBeforeWindow = 0;           // the device's count as the callback before the window in progress ended

    // Audio thread only: this callback claimed the fields in callbackStarted.
    bool timingThisCallback = false;

    // Message thread only.
    Timing requestedTiming;

    // Crossing threads.
    std::atomic<bool> fieldsInUse { false };
    std::atomic<std::uint64_t> pendingRequest { 0 }; // packed rate and size; 0 = none
    std::atomic<std::uint32_t> busyWindows { 0 };    // bit i = history[i].busy

    static_assert (historySize <= 32, "the busy flags are published as one 32-bit set");
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the audio thread must not wait");
};
