#include "host/BusyDetector.h"
#include "host/CustomStandalonePluginHolder.h"
#include "host/notification/Notification.h"
#include "host/notification/NotificationData.h"
#include "tests/host/ApplicationTest.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

namespace
{
using Clock = BusyDetector::Clock;
using std::chrono::nanoseconds;

// Drives a detector with callbacks on a synthetic timeline: each callback
// starts `gap` after the previous one ended and lasts `duration`.
struct Timeline
{
    BusyDetector& detector;
    Clock::time_point now { std::chrono::seconds (1000) };

    void callback (std::int64_t gapNs, std::int64_t durationNs)
    {
        now += nanoseconds (gapNs);
        detector.callbackStarted (now);
        now += nanoseconds (durationNs);
        detector.callbackFinished (now);
    }

    // `count` callbacks whose start-to-start period is `periodNs`.
    void callbacks (std::uint64_t count, std::int64_t periodNs)
    {
        for (std::uint64_t i = 0; i < count; ++i)
            callback (periodNs - kDurationNs, kDurationNs);
    }

    static constexpr std::int64_t kDurationNs = 1'000'000; // 1 ms of processing per callback
};

std::int64_t nominalPeriodNs (double rate, int block)
{
    return static_cast<std::int64_t> (std::llround (block / rate * 1e9));
}
} // namespace

TEST (BusyDetector, WindowsThresholdsAndWarmUpFollowTheDeviceConfiguration)
{
    struct Case
    {
        double rate;
        int block;
        std::uint64_t blocksPerWindow;
        std::int64_t thresholdNs;
        std::uint64_t warmUpCallbacks;
    };
    const Case cases[] = {
        { 44100, 512, 9, 105'534'693, 86 },
        { 48000, 512, 10, 107'733'333, 93 },
        { 44100, 128, 35, 102'603'174, 344 },
        { 96000, 512, 19, 102'346'666, 187 },
        { 48000, 480, 10, 101'000'000, 100 },
        { 44100, 8192, 1, 187'617'233, 5 }, // a block longer than a window: one callback per window
    };

    BusyDetector detector;
    EXPECT_EQ (detector.getTiming().sampleRate, 44100u) << "a new detector holds 44100 Hz and 512 samples";
    EXPECT_EQ (detector.getTiming().bufferSize, 512u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << " samples");
        detector.reset (c.rate, c.block);
        const auto& t = detector.getTiming();
        EXPECT_EQ (t.sampleRate, static_cast<std::uint64_t> (c.rate));
        EXPECT_EQ (t.bufferSize, static_cast<std::uint64_t> (c.block));
        EXPECT_EQ (t.blocksPerWindow, c.blocksPerWindow);
        EXPECT_EQ (t.thresholdNs, c.thresholdNs);
        EXPECT_EQ (t.warmUpCallbacks, c.warmUpCallbacks);
    }

    // The rate is truncated, and sizes a device would never report keep every
    // division defined.
    EXPECT_EQ (BusyDetector::Timing::of (44100.9, 512).sampleRate, 44100u);
    const auto degenerate = BusyDetector::Timing::of (0.0, 0);
    EXPECT_EQ (degenerate.sampleRate, 1u);
    EXPECT_EQ (degenerate.bufferSize, 1u);
    EXPECT_EQ (degenerate.blocksPerWindow, 1u);
}

TEST (BusyDetector, FirstWindowIsWrittenAfterCallback95At44100And512)
{
    BusyDetector detector;
    detector.reset (44100, 512);
    Timeline timeline { detector };

    // Every callback twice as late as the device period: every timed window is
    // busy, so the count tells when the first one is written.
    const auto late = 2 * nominalPeriodNs (44100, 512);
    timeline.callbacks (94, late);
    EXPECT_EQ (detector.countBusyWindows(), 0u) << "86 warm-up callbacks, then 8 of the first window's 9";
    timeline.callbacks (1, late);
    EXPECT_EQ (detector.countBusyWindows(), 1u) << "callback 95 completes the first window";
    timeline.callbacks (8, late);
    EXPECT_EQ (detector.countBusyWindows(), 1u);
    timeline.callbacks (1, late);
    EXPECT_EQ (detector.countBusyWindows(), 2u) << "then one window every 9 callbacks";
}

TEST (BusyDetector, WindowIsBusyOnlyAboveItsThreshold)
{
    // The window's total runs from the end of the callback before it to the
    // end of its last callback; warm-up callbacks may take any time.
    const auto threshold = BusyDetector::Timing::of (44100, 512).thresholdNs;
    for (const auto extraNs : { std::int64_t { 0 }, std::int64_t { 1 } })
    {
        SCOPED_TRACE (testing::Message() << "window of threshold + " << extraNs << " ns");
        BusyDetector detector;
        Timeline timeline { detector };
        timeline.callbacks (86, 40'000'000); // slow warm-up: not timed

        // Eight callbacks of a ninth of the threshold, the ninth takes the rest.
        const auto part = threshold / 9;
        timeline.callbacks (8, part);
        const auto rest = threshold - 8 * part + extraNs;
        timeline.callback (rest - Timeline::kDurationNs, Timeline::kDurationNs);

        EXPECT_EQ (detector.countBusyWindows(), extraNs > 0 ? 1u : 0u);
    }
}

TEST (BusyDetector, OnTimeCallbacksNeverMakeABusyWindowAndTheHistoryHoldsTwentyWindows)
{
    for (const auto& [rate, block] : { std::pair { 44100.0, 512 }, std::pair { 48000.0, 64 }, std::pair { 44100.0, 8192 } })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, " << block << " samples");
        BusyDetector detector;
        detector.reset (rate, block);
        const auto timing = detector.getTiming();
        Timeline timeline { detector };

        // On time: each callback period exactly the block length, rounded
        // to whole nanoseconds without drift.
        const auto start = timeline.now;
        const auto total = timing.warmUpCallbacks + 30 * timing.blocksPerWindow;
        for (std::uint64_t k = 1; k <= total; ++k)
        {
            const auto end = start + nanoseconds (std::llround (static_cast<double> (k) * block / rate * 1e9));
            const auto begin = end - nanoseconds (Timeline::kDurationNs);
            detector.callbackStarted (begin);
            detector.callbackFinished (end);
        }
        EXPECT_EQ (detector.countBusyWindows(), 0u);

        // Thirty late windows: only the last twenty are remembered.
        timeline.now = start + nanoseconds (std::llround (static_cast<double> (total) * block / rate * 1e9));
        timeline.callbacks (30 * timing.blocksPerWindow, 2 * nominalPeriodNs (rate, block));
        EXPECT_EQ (detector.countBusyWindows(), BusyDetector::historySize);

        // Five on-time windows replace five of them.
        timeline.callbacks (5 * timing.blocksPerWindow, nominalPeriodNs (rate, block));
        EXPECT_EQ (detector.countBusyWindows(), BusyDetector::historySize - 5);
    }
}

TEST (BusyDetector, ResetForgetsTheHistoryAndWarmsUpAgain)
{
    BusyDetector detector;
    Timeline timeline { detector };
    const auto late = 2 * nominalPeriodNs (44100, 512);
    timeline.callbacks (86 + 5 * 9, late);
    ASSERT_EQ (detector.countBusyWindows(), 5u);

    // Between callbacks (as before a device starts) the reset holds at once.
    detector.reset (48000, 512);
    EXPECT_EQ (detector.countBusyWindows(), 0u);
    EXPECT_EQ (detector.getTiming().blocksPerWindow, 10u);
    timeline.callbacks (93 + 9, late);
    EXPECT_EQ (detector.countBusyWindows(), 0u) << "93 warm-up callbacks, then windows of 10";
    timeline.callbacks (1, late);
    EXPECT_EQ (detector.countBusyWindows(), 1u);
}

TEST (BusyDetector, ResetDuringACallbackIsAppliedByTheNextCallback)
{
    BusyDetector detector;
    Timeline timeline { detector };
    const auto late = 2 * nominalPeriodNs (44100, 512);
    timeline.callbacks (86 + 4 * 9 + 8, late); // four windows, and eight callbacks of the fifth
    ASSERT_EQ (detector.countBusyWindows(), 4u);

    // The reset arrives while a callback runs (startPlaying on a playing
    // device): the old windows stop counting at once...
    timeline.now += nanoseconds (late - Timeline::kDurationNs);
    detector.callbackStarted (timeline.now);
    detector.reset (48000, 64);
    EXPECT_EQ (detector.countBusyWindows(), 0u);
    EXPECT_EQ (detector.getTiming().bufferSize, 64u);
    timeline.now += nanoseconds (Timeline::kDurationNs);
    detector.callbackFinished (timeline.now); // completes the old fifth window
    EXPECT_EQ (detector.countBusyWindows(), 0u) << "a window from before the reset never counts";

    // ...and the next callback starts the new configuration: 750 warm-up
    // callbacks, then windows of 75.
    const auto timing = detector.getTiming();
    ASSERT_EQ (timing.warmUpCallbacks, 750u);
    ASSERT_EQ (timing.blocksPerWindow, 75u);
    const auto lateNew = 2 * nominalPeriodNs (48000, 64);
    timeline.callbacks (750 + 74, lateNew);
    EXPECT_EQ (detector.countBusyWindows(), 0u);
    timeline.callbacks (1, lateNew);
    EXPECT_EQ (detector.countBusyWindows(), 1u);
}

namespace
{
// A device that has block k ready `readyNs (k)` after block 0, and a
// processor that takes `durationNs (k)` for it: each callback starts once its
// block is ready and the previous callback has ended, as a device thread
// that waits for the device and then calls back.
struct DeviceModel
{
    std::function<std::int64_t (std::uint64_t)> readyNs;
    std::function<std::int64_t (std::uint64_t)> durationNs;
    // The device's count of reported lost cycles (xruns) as callback k ends;
    // none when empty.
    std::function<int (std::uint64_t)> xrunCount = {};
    double sampleRate = 44100.0;
    int blockSize = 512;
};

// Runs `callbacks` callbacks of the model and returns the most busy windows
// among the remembered twenty at any moment of the run, and the count at its end.
std::pair<std::size_t, std::size_t> busyWindowsOf (const DeviceModel& model, std::uint64_t callbacks)
{
    BusyDetector detector;
    detector.reset (model.sampleRate, model.blockSize);
    const auto origin = Clock::time_point { std::chrono::seconds (1000) };
    std::int64_t endNs = 0;
    std::size_t most = 0;
    for (std::uint64_t k = 0; k < callbacks; ++k)
    {
        const auto startNs = std::max (model.readyNs (k), endNs);
        endNs = startNs + model.durationNs (k);
        detector.callbackStarted (origin + nanoseconds (startNs));
        detector.callbackFinished (origin + nanoseconds (endNs), model.xrunCount ? model.xrunCount (k) : 0);
        most = std::max (most, detector.countBusyWindows());
    }
    return { most, detector.countBusyWindows() };
}
} // namespace

// What makes a window busy: that the callbacks fall behind the device, not
// how the device groups them. PipeWire's ALSA plugin hands a 44.1 kHz stream
// over in the quanta of its 48 kHz graph (two 512-sample blocks per 1024-frame
// quantum, one now and then), so single windows often take 10 ms more or less
// than nominal although no block is late; processing that cannot keep up
// makes every window longer, however the blocks come.
TEST (BusyDetector, LatenessMakesBusyWindowsAndBunchedDeliveryDoesNot)
{
    const double period = 512.0 / 44100.0 * 1e9;
    const auto onTime = [period] (double stretch) {
        return [period, stretch] (std::uint64_t k) { return static_cast<std::int64_t> (static_cast<double> (k) * period * stretch); };
    };
    // Block k is handed over at the end of the graph quantum in which its
    // last sample arrives, plus a wake-up delay of that quantum.
    const auto inQuanta = [period] (int quantumFrames, std::int64_t maxWakeUpNs) {
        return [period, quantumFrames, maxWakeUpNs] (std::uint64_t k) {
            const double quantum = quantumFrames / 48000.0 * 1e9;
            const auto index = static_cast<std::uint64_t> (std::ceil ((static_cast<double> (k) + 1.0) * period / quantum));
            // A fixed pseudo-random delay per quantum (minstd's own recurrence).
            const auto delay = maxWakeUpNs == 0 ? 0 : static_cast<std::int64_t> ((index * 48271u) % 2147483647u % static_cast<std::uint64_t> (maxWakeUpNs));
            return static_cast<std::int64_t> (static_cast<double> (index) * quantum) + delay;
        };
    };
    const auto taking = [period] (double fractionOfPeriod) {
        return [period, fractionOfPeriod] (std::uint64_t) { return static_cast<std::int64_t> (fractionOfPeriod * period); };
    };
    const auto quick = taking (0.1);

    constexpr std::uint64_t minute = 5168; // callbacks of 512 samples at 44100 Hz
    constexpr std::uint64_t stallAt = 400;
    constexpr std::int64_t stallNs = 90'000'000;
    constexpr std::uint64_t tenMinutes = 10 * minute;

    struct Case
    {
        const char* name;
        DeviceModel model;
        std::uint64_t callbacks;
        std::size_t fewestMost, mostMost; // the most busy windows of twenty at any moment: within these
        std::size_t atEnd;
    };
    const Case cases[] = {
        { "on time", { onTime (1.0), quick }, minute, 0, 0, 0 },
        { "in 1024-frame quanta of a 48 kHz graph", { inQuanta (1024, 0), quick }, minute, 0, 0, 0 },
        { "in 1024-frame quanta, each woken up to 8 ms late", { inQuanta (1024, 8'000'000), quick }, minute, 0, 0, 0 },
        { "in 2048-frame quanta", { inQuanta (2048, 0), quick }, minute, 0, 0, 0 },
        { "a device 0.5 % slower than its rate", { onTime (1.005), quick }, minute, 0, 0, 0 },
        { "a device 0.1 % faster than its rate", { onTime (0.999), quick }, minute, 0, 0, 0 },
        { "one stall of 90 ms, after which the device drops what it missed",
          { [period] (std::uint64_t k) { return static_cast<std::int64_t> (static_cast<double> (k) * period) + (k >= stallAt ? stallNs : 0); }, quick },
          minute, 1, 1, 0 },
        { "processing 3 % slower than the device", { onTime (1.0), taking (1.03) }, 1000, 20, 20, 20 },
        { "processing 3 % too slow, in 1024-frame quanta", { inQuanta (1024, 0), taking (1.03) }, 1000, 20, 20, 20 },
        { "processing 1.5 % too slow, in quanta woken up to 8 ms late", { inQuanta (1024, 8'000'000), taking (1.015) }, 2000, 20, 20, 20 },
        // The device's own drift must not hide a later overload for long.
        { "a device 0.1 % fast for ten minutes, then processing 2 % too slow for two seconds",
          { onTime (0.999), [period] (std::uint64_t k) { return static_cast<std::int64_t> ((k < tenMinutes ? 0.1 : 1.02) * period); } },
          tenMinutes + 172, BusyDetector::busyLimit, 20, BusyDetector::busyLimit },
        // A report makes the credit wait for the window it came in and the one
        // before; bunched on-time blocks around it stay below the warning.
        { "in 1024-frame quanta woken up to 8 ms late, a lost cycle reported every three seconds",
          { inQuanta (1024, 8'000'000), quick, [] (std::uint64_t k) { return static_cast<int> (k / (3 * 86)); } },
          minute, 0, 2, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [most, atEnd] = busyWindowsOf (c.model, c.callbacks);
        EXPECT_GE (most, c.fewestMost);
        EXPECT_LE (most, c.mostMost);
        EXPECT_GE (atEnd, c.atEnd);
    }
}

// A device that drops the cycles a callback missed (JACK does) shows the loss
// only as lag gained for good: one 64-frame cycle at 48 kHz adds 1.33 ms to a
// 100 ms window, a third of a millisecond above its threshold. Lag that
// catches up again costs no cycle, yet reaches 1 to 2.7 ms on a busy machine
// (the server wakes late, then runs its cycles back to back), more than the
// credit for bunched blocks may forgive in a window that lost a cycle. The
// device tells the loss apart: its count of lost cycles (JACK's xrun reports,
// ALSA's over- and underruns) rises, possibly a little after the cycle, as
// JACK reports on another thread.
TEST (BusyDetector, AWindowInWhichTheDeviceReportedALostCycleGetsNoCredit)
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    const auto timing = BusyDetector::Timing::of (rate, block);
    ASSERT_EQ (timing.warmUpCallbacks, 750u);
    ASSERT_EQ (timing.blocksPerWindow, 75u);
    const double period = block / rate * 1e9;
    // The first callback of timed window w (0 = the first after the warm-up).
    const auto windowStart = [&] (std::uint64_t w) { return timing.warmUpCallbacks + w * timing.blocksPerWindow; };

    // Spikes of 1, 2.7 and 1.8 ms in the middle of windows 1, 3 and 5, each
    // caught up within a few callbacks; `lostAt`: the first callback after a
    // cycle the device dropped (none when 0).
    const auto device = [=] (std::uint64_t lostAt) {
        return [=] (std::uint64_t k) {
            std::int64_t lateNs = 0;
            for (const auto& [w, spikeNs] : { std::pair { 1, 1'000'000 }, std::pair { 3, 2'700'000 }, std::pair { 5, 1'800'000 } })
                if (k == windowStart (static_cast<std::uint64_t> (w)) + 30)
                    lateNs = spikeNs;
            const auto dropped = lostAt != 0 && k >= lostAt ? 1.0 : 0.0;
            return static_cast<std::int64_t> ((static_cast<double> (k) + dropped) * period) + lateNs;
        };
    };
    const auto quick = [period] (std::uint64_t) { return static_cast<std::int64_t> (0.1 * period); };
    // The count rises by one at callback `at` (never when 0).
    const auto reportAt = [] (std::uint64_t at) {
        return [at] (std::uint64_t k) { return at != 0 && k >= at ? 1 : 0; };
    };

    const auto lost = windowStart (8) + 30;
    const auto windows = 14;
    // The window that lost the cycle took 75 + 1 periods, 101.33 ms, above
    // its threshold by less than the 2.7 ms spike that window 3 caught up:
    // the credit alone would forgive it.
    ASSERT_GT (static_cast<std::int64_t> (76 * period), timing.thresholdNs);
    ASSERT_LT (static_cast<std::int64_t> (76 * period) - 2'600'000, timing.thresholdNs);

    struct Case
    {
        const char* name;
        std::uint64_t lostAt, reportedAt;
        std::size_t busy; // busy windows at the end
    };
    const Case cases[] = {
        { "a cycle lost, reported in the same window", lost, lost + 2, 1 },
        { "a cycle lost, reported at the end of the same window", lost, windowStart (9) - 1, 1 },
        { "a cycle lost, reported early in the next window", lost, windowStart (9) + 3, 1 },
        { "a cycle lost, reported late in the next window", lost, windowStart (10) - 1, 1 },
        { "no cycle lost, a report (another client's late cycle)", 0, lost + 2, 0 },
        { "no cycle lost, a spike that caught up reported", 0, windowStart (3) + 31, 0 },
        { "no cycle lost, no report", 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const DeviceModel model { device (c.lostAt), quick, reportAt (c.reportedAt), rate, block };
        EXPECT_EQ (busyWindowsOf (model, windowStart (windows)).second, c.busy);
    }
}

// ---------------------------------------------------------------------------
// The warning posted by the holder's notificator.

namespace
{
const juce::String kCannotKeepUp = juce::CharPointer_UTF8 ("処理が追いついていないためノイズが発生する場合があります。");
// The advice pieces as they end: "...るか " before the next one, "...てみてください。" last.
const juce::String kLowerSampleRateOr = juce::CharPointer_UTF8 ("Option -> SampleRate を下げるか ");
const juce::String kRaiseBufferSizeOr = juce::CharPointer_UTF8 ("Option -> BufferSize を上げるか ");
const juce::String kLowerSampleRateLast = juce::CharPointer_UTF8 ("Option -> SampleRate を下げてみてください。");
const juce::String kRaiseBufferSizeLast = juce::CharPointer_UTF8 ("Option -> BufferSize を上げてみてください。");
const juce::String kLowerQuality = juce::CharPointer_UTF8 ("Config -> Quality を下げてみてください。");
} // namespace

// The advice names the setting that fits the device; the quality comes last,
// and at the lowest quality, where there is no lower one to try, the device
// advice (if any) ends the text as the quality advice would have.
TEST (BusyNotificator, WarningAdvisesTheSettingThatFitsTheDevice)
{
    using Notificator = CustomStandalonePluginHolder::BusyNotificator;
    struct Case
    {
        std::uint64_t rate, block;
        bool qualityCanGoLower;
        juce::String advice;
    };
    const Case cases[] = {
        { 44100, 512, true, kLowerQuality },
        { 44100, 256, true, kLowerQuality },
        { 48000, 129, true, kLowerQuality },
        { 48000, 128, true, kRaiseBufferSizeOr + kLowerQuality },
        { 48000, 64, true, kRaiseBufferSizeOr + kLowerQuality },
        { 44100, 32, true, kRaiseBufferSizeOr + kLowerQuality },
        { 96000, 512, true, kLowerSampleRateOr + kLowerQuality },
        { 96000, 64, true, kLowerSampleRateOr + kLowerQuality }, // the rate comes first
        { 22050, 1024, true, kLowerSampleRateOr + kLowerQuality },
        { 44100, 512, false, {} },
        { 48000, 129, false, {} },
        { 48000, 128, false, kRaiseBufferSizeLast },
        { 96000, 64, false, kLowerSampleRateLast },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Notificator::warningText (c.rate, c.block, c.qualityCanGoLower), kCannotKeepUp + c.advice)
            << c.rate << " Hz, " << c.block << " samples, " << (c.qualityCanGoLower ? "above the lowest quality" : "at the lowest quality");
}

TEST (BusyNotificator, PostsOnceAtTheFourthBusyWindowAndNeverAgain)
{
    Notification strip;
    BusyDetector detector;
    int clicks = 0;
    CustomStandalonePluginHolder::BusyNotificator notificator (strip, detector, [&clicks] { ++clicks; }, [] { return true; });
    auto& entries = strip.getData().entries;

    Timeline timeline { detector };
    const auto late = 2 * nominalPeriodNs (44100, 512);
    timeline.callbacks (86 + 3 * 9, late);
    ASSERT_EQ (detector.countBusyWindows(), 3u);
    vtest::pump (350); // at least three ticks
    EXPECT_TRUE (entries.empty()) << "three busy windows post nothing";

    timeline.callbacks (9, late);
    ASSERT_TRUE (vtest::pumpUntil ([&] { return ! entries.empty(); }, std::chrono::seconds (2)))
        << "the fourth posts the warning";
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].key, 1u);
    EXPECT_EQ (entries[0].text, kCannotKeepUp + kLowerQuality);
    EXPECT_EQ (entries[0].priority, static_cast<int> (Notification::Priority::Normal));
    EXPECT_TRUE (entries[0].autoClose);
    ASSERT_TRUE (entries[0].onClick);
    entries[0].onClick();
    EXPECT_EQ (clicks, 1) << "clicking the warning runs the holder's action";

    // Later overloads, also after a device change, post nothing more.
    detector.reset (96000, 512);
    timeline.callbacks (187 + 10 * 19, 2 * nominalPeriodNs (96000, 512));
    ASSERT_GE (detector.countBusyWindows(), BusyDetector::busyLimit);
    vtest::pump (350);
    EXPECT_EQ (entries.size(), 1u);
}
