#include "host/device/DeviceFailureWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

// The watch on synthetic timelines: the callbacks of working devices, on
// their good and their bad days, never make a verdict; a stream that failed
// under its running thread (PipeWire's ALSA plugin after the server
// restarted) makes it within a few milliseconds.
namespace
{
using Clock = DeviceFailureWatch::Clock;
using std::chrono::microseconds;

// `count` callbacks of `block` samples, each `gap` after the one before,
// each raising the device's xrun count by `xruns`.
struct Stretch
{
    int count;
    int block;
    microseconds gap;
    int xruns;
};

// A stretch repeated `times` times over.
std::vector<Stretch> repeated (const std::vector<Stretch>& pattern, int times)
{
    std::vector<Stretch> all;
    for (int i = 0; i < times; ++i)
        all.insert (all.end(), pattern.begin(), pattern.end());
    return all;
}

struct Timeline
{
    DeviceFailureWatch& watch;
    Clock::time_point now { std::chrono::seconds (1000) };
    int xrunCount = 0;

    void play (const std::vector<Stretch>& stretches)
    {
        for (const auto& s : stretches)
            for (int i = 0; i < s.count; ++i)
            {
                now += s.gap;
                xrunCount += s.xruns;
                watch.noteCallback (now, s.block, xrunCount);
            }
    }
};

// One block's length at a rate, to the microsecond.
microseconds blockTime (int block, double rate)
{
    return microseconds (static_cast<long> (block / rate * 1e6));
}

const auto kAtOnce = microseconds (50);
} // namespace

TEST (DeviceFailureWatch, WorkingDevicesNeverFailAndAFailedStreamFailsAtOnce)
{
    const auto period = blockTime (512, 44100.0); // 11.6 ms

    struct Case
    {
        const char* what;
        double rate;
        std::vector<Stretch> before; // no verdict may come in these
        std::vector<Stretch> after;  // the verdict must come by their end, if any
        bool fails;
    };
    const Case cases[] = {
        { "a device at the pace of its clock", 44100.0, { { 2000, 512, period, 0 } }, {}, false },
        { "PipeWire's plugin: two blocks at once, then a pause", 44100.0,
          repeated ({ { 1, 512, kAtOnce, 0 }, { 1, 512, 2 * period - kAtOnce, 0 } }, 1000), {}, false },
        { "a start that fills the device's buffer, with an xrun in each block", 44100.0,
          { { 8, 512, kAtOnce, 1 }, { 500, 512, period, 0 } }, {}, false },
        { "ALSA's null device: no pace at all, no xrun", 44100.0, { { 200000, 512, microseconds (20), 0 } }, {}, false },
        { "a processor that cannot keep up: late, with an xrun in every callback", 44100.0,
          { { 2000, 512, period * 3 / 2, 2 } }, {}, false },
        { "a loaded machine: now and then a late block, an xrun and a refill of the buffer", 44100.0,
          repeated ({ { 1, 512, 4 * period, 2 }, { 4, 512, kAtOnce, 2 }, { 20, 512, period, 0 } }, 100), {}, false },
        { "a small block at a high rate, delivered in bunches", 96000.0,
          repeated ({ { 4, 64, kAtOnce, 0 }, { 1, 64, 4 * blockTime (64, 96000.0), 0 } }, 5000), {}, false },

        { "a failed stream: far faster than real time, both streams' counts rising every callback", 44100.0,
          { { 500, 512, period, 0 } }, { { 40, 512, microseconds (100), 2 } }, true },
        { "a failed stream at its slowest seen, with one stream", 44100.0,
          { { 500, 512, period, 0 } }, { { 40, 512, microseconds (1400), 1 } }, true },
        { "a failed stream of small blocks at a high rate", 96000.0,
          { { 500, 64, blockTime (64, 96000.0), 0 } }, { { 40, 64, microseconds (150), 2 } }, true },
        { "a failed stream right from the start", 48000.0, {}, { { 40, 512, microseconds (100), 2 } }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeviceFailureWatch watch;
        watch.start (c.rate);
        Timeline timeline { watch };

        for (const auto& stretch : c.before)
        {
            timeline.play ({ stretch });
            ASSERT_FALSE (watch.hasFailed()) << "a verdict at " << timeline.xrunCount << " xruns";
        }
        timeline.play (c.after);
        EXPECT_EQ (watch.hasFailed(), c.fails);
    }
}

// The verdict belongs to the device that ran: a stop or a new start clears
// it, and the next device is judged on its own callbacks.
TEST (DeviceFailureWatch, AVerdictHoldsUntilTheDeviceStopsOrStartsAgain)
{
    const auto failing = std::vector<Stretch> { { 40, 512, microseconds (100), 2 } };
    const auto working = std::vector<Stretch> { { 500, 512, blockTime (512, 44100.0), 0 } };

    DeviceFailureWatch watch;
    watch.start (44100.0);
    Timeline timeline { watch };
    timeline.play (failing);
    ASSERT_TRUE (watch.hasFailed());
    timeline.play (working);
    EXPECT_TRUE (watch.hasFailed()) << "a failed device stays failed until it is opened again";

    watch.start (44100.0);
    EXPECT_FALSE (watch.hasFailed()) << "a new start has no verdict";
    // The new device counts its xruns from 0 again.
    Timeline reopened { watch };
    reopened.play (working);
    EXPECT_FALSE (watch.hasFailed()) << "a working device after a failed one";
    reopened.play (failing);
    EXPECT_TRUE (watch.hasFailed());

    watch.stop();
    EXPECT_FALSE (watch.hasFailed()) << "a stopped device has no verdict";
}
