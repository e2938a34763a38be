#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <cstdint>

// Tells when the audio device has failed under a device thread that goes on
// calling back, as JUCE's ALSA device does on PipeWire's ALSA plugin when
// the sound server restarts: the plugin's stream is left in an error state,
// every read and write fails at once with EPIPE, which JUCE counts as an
// over- or underrun (getXRunCount) and recovers from, and the thread calls
// the program back far faster than real time, without end, while the plugin
// grows its buffers by hundreds of megabytes a second. The sound is gone
// for good; only opening the device again brings it back.
//
// The device has failed when `failingRun` callbacks in a row each show a
// higher xrun count than the one before and, together, delivered more than
// `unpacedFactor` times as many samples as the wall time they took holds at
// the device's rate (timed from the callback before the run). The verdict
// holds until the device stops or starts again. A run of callbacks that is
// judged, or broken by a callback without an xrun, starts the count again.
//
// Both signs are needed, and each is far from what a working device shows:
// - Pace alone is no sign: ALSA's null device runs unpaced from its start by
//   nature (it neither waits nor fails), and the tests and desktops without a
//   sound card use it; it counts no xrun.
// - Xruns alone are no sign: a processor that cannot keep up makes the device
//   run late, slower than real time, with an xrun in many callbacks.
// - A working device delivers at the pace of its clock. Its start fills the
//   device's buffer (a few blocks at once), PipeWire's plugin hands a 44.1 kHz
//   stream over in the quanta of a 48 kHz graph (two blocks at once, then a
//   pause), and after an xrun it refills its buffer: at most a few blocks
//   ahead of its clock, and a device that shows an xrun in callback after
//   callback is one that runs late, not ahead.
// Measured on the failed plugin: 8 to 80 times real time (hundreds to
// thousands of callbacks per second), with both its streams' counts rising
// in every callback. The run is short because the plugin grows its memory
// with every callback: 32 of them came within 3 to 50 ms there.
//
// Threads. start() and stop() run on the message thread while the device
// cannot call back: the device manager calls audioDeviceAboutToStart before
// it installs the callback and audioDeviceStopped after it took it away, both
// under its callback lock, which orders these writes before and after the
// audio thread's. Between them the audio thread alone owns every field but
// `failed` (callbackArrived and noteCallback). `failed` crosses threads: the
// audio thread sets it, the message thread reads it (hasFailed) and clears
// it in start() and stop().
class DeviceFailureWatch
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int failingRun = 32;
    static constexpr double unpacedFactor = 2.0;

    DeviceFailureWatch() = default;

    // Message thread, before the device's first callback: watches a device
    // running at this rate from its next callback on, with no verdict.
    void start (double sampleRate) noexcept;

    // Message thread, after the device's last callback: no device, no verdict.
    void stop() noexcept;

    // Audio thread, every device callback: notes a block of `numSamples`
    // arriving `now`, with the device's xrun count then
    // (AudioIODevice::getXRunCount). Constant work, no allocation, no lock.
    void noteCallback (Clock::time_point now, int numSamples, int xrunCount) noexcept;

    // Any thread: whether the running device has failed.
    bool hasFailed() const noexcept { return failed.load (std::memory_order_acquire); }

private:
    // Owned by the audio thread while a device runs (see the class comment).
    double sampleRate = 1.0;
    bool called = false; // false until the first callback
    Clock::time_point lastCallback {};
    int lastXrunCount = 0;
    // The run of callbacks with a rising xrun count: its length, the samples
    // its callbacks delivered, and the time of the callback before it.
    int runLength = 0;
    std::int64_t runSamples = 0;
    Clock::time_point runStart {};

    // Crossing threads.
    std::atomic<bool> failed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceFailureWatch)
};
