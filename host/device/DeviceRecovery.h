#pragma once

#include "host/device/DeviceFailureWatch.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <chrono>
#include <memory>
#include <optional>

// Takes a failed device out of play and brings it back. When the watch gives
// its verdict, the device manager closes the device, which ends the device's
// thread (nothing drives the failed stream any more), and the settings dialog
// is told, so it shows the device closed. Then the same setup (device type,
// devices, rate, size, channels) is opened again, first after
// `firstRetryMs`, then after twice as long each time it fails to open, at
// most every `longestRetryMs`, until it opens; a device that opens but fails
// again within `settledMs` doubles the wait as well, so a server that takes
// streams only to lose them costs a bounded share of time. A device that ran
// longer starts the next recovery at the first wait again.
//
// The reopening is no choice of the user's: the device manager's stored
// setup (what the settings file keeps as "audioSetup") stays as the user
// chose it. When the user picks a setup in the dialog meanwhile (the stored
// setup changes, another type is chosen, or a device is open again), the
// recovery ends and leaves that choice alone.
//
// The times:
// - `pollMs`: until the device closes, the failed plugin goes on growing its
//   memory with every callback. Measured from the server's restart to the
//   closed device at this poll: 10 MB more (60 MB under the sanitizers,
//   whose allocator holds freed memory back), against gigabytes unwatched.
// - `firstRetryMs`: a desktop restarts PipeWire and WirePlumber within a
//   fraction of a second (0.3 to 0.4 s here), and WirePlumber must link the
//   new streams: until it does, JUCE's ALSA device waits for its first block,
//   up to 5 s, on the message thread.
// - `longestRetryMs`: an attempt while no server runs fails within a few
//   milliseconds, so a server that stays away costs next to nothing, and the
//   sound is back within this time after the server.
// - `settledMs`: far longer than a failing device runs before its verdict.
//
// Threads: message thread only. The watch's verdict is the one value it
// reads from the audio thread, through the watch's atomic; it looks every
// `pollMs`.
class DeviceRecovery : private juce::Timer
{
public:
    static constexpr int pollMs = 100;
    static constexpr int firstRetryMs = 1000;
    static constexpr int longestRetryMs = 8000;
    static constexpr int settledMs = 10000;

    // Neither is owned; both must outlive this object.
    DeviceRecovery (juce::AudioDeviceManager& managerToUse, const DeviceFailureWatch& watchToRead);
    ~DeviceRecovery() override;

private:
    void timerCallback() override;
    void closeFailedDevice();
    void tryToReopen();
    // Whether the user has chosen devices since the failed one closed.
    bool userChoseMeanwhile() const;

    juce::AudioDeviceManager& manager;
    const DeviceFailureWatch& watch;

    bool waiting = false;
    juce::AudioDeviceManager::AudioDeviceSetup setupToReopen;
    juce::String typeToReopen;
    std::unique_ptr<juce::XmlElement> chosenSetupAtClose; // null: none was chosen
    std::chrono::milliseconds retryDelay { firstRetryMs };
    std::chrono::steady_clock::time_point nextAttempt {};
    std::optional<std::chrono::steady_clock::time_point> reopenedAt; // the last reopening that worked

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceRecovery)
};
