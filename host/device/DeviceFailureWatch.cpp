#include "host/device/DeviceFailureWatch.h"

void DeviceFailureWatch::start (double rate) noexcept
{
    // A device reports a positive rate; this keeps the rule defined for one
    // that does not (NaN included), which then never reads as unpaced.
    sampleRate = rate >= 1.0 ? rate : 1.0e12;
    called = false;
    lastXrunCount = 0;
    runLength = 0;
    runSamples = 0;
    failed.store (false, std::memory_order_release);
}

void DeviceFailureWatch::stop() noexcept
{
    failed.store (false, std::memory_order_release);
}

void DeviceFailureWatch::noteCallback (Clock::time_point now, int numSamples, int xrunCount) noexcept
{
    // The first callback only sets the marks: the count it shows may hold
    // xruns from the device's start, and nothing came before it to time it from.
    const bool rose = called && xrunCount != lastXrunCount;
    const auto previous = lastCallback;
    called = true;
    lastCallback = now;
    lastXrunCount = xrunCount;

    if (! rose)
    {
        runLength = 0;
        return;
    }

    if (runLength == 0)
    {
        runStart = previous;
        runSamples = 0;
    }
    ++runLength;
    runSamples += numSamples > 0 ? numSamples : 0;
    if (runLength < failingRun)
        return;

    const auto seconds = std::chrono::duration<double> (now - runStart).count();
    if (static_cast<double> (runSamples) > unpacedFactor * sampleRate * seconds)
        failed.store (true, std::memory_order_release);
    runLength = 0;
}
