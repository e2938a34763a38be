#include "host/device/DeviceRecovery.h"

#include <algorithm>

DeviceRecovery::DeviceRecovery (juce::AudioDeviceManager& managerToUse, const DeviceFailureWatch& watchToRead)
    : manager (managerToUse),
      watch (watchToRead)
{
    startTimer (pollMs);
}

DeviceRecovery::~DeviceRecovery()
{
    stopTimer();
}

void DeviceRecovery::timerCallback()
{
    if (waiting)
    {
        if (std::chrono::steady_clock::now() >= nextAttempt)
            tryToReopen();
        return;
    }

    // The watch clears its verdict when the device stops; the device check
    // keeps the recovery from closing, and later opening again, a device
    // that someone else closed meanwhile.
    if (watch.hasFailed() && manager.getCurrentAudioDevice() != nullptr)
        closeFailedDevice();
}

void DeviceRecovery::closeFailedDevice()
{
    const auto now = std::chrono::steady_clock::now();

    // Taken before closing: a failed attempt to open clears the manager's
    // device names, so the setup is kept here for every attempt.
    setupToReopen = manager.getAudioDeviceSetup();
    typeToReopen = manager.getCurrentAudioDeviceType();
    chosenSetupAtClose = manager.createStateXml();

    // Stops the device thread and calls audioDeviceStopped on every callback,
    // which clears the watch's verdict.
    manager.closeAudioDevice();
    // closeAudioDevice announces nothing; the settings dialog listens for this.
    manager.sendChangeMessage();

    // A device that failed again soon after it was opened again waits
    // longer before the next attempt.
    const bool failedSoonAfterReopening = reopenedAt.has_value() && now - *reopenedAt < std::chrono::milliseconds (settledMs);
    retryDelay = failedSoonAfterReopening ? std::min (retryDelay * 2, std::chrono::milliseconds (longestRetryMs))
                                          : std::chrono::milliseconds (firstRetryMs);
    nextAttempt = now + retryDelay;
    waiting = true;
}

bool DeviceRecovery::userChoseMeanwhile() const
{
    // A device open again, or another type, comes from the dialog: opening
    // the old setup now would close what the user just opened.
    if (manager.getCurrentAudioDevice() != nullptr || manager.getCurrentAudioDeviceType() != typeToReopen)
        return true;

    // A pick in the dialog of a device that did not open changes only the
    // stored setup.
    const auto chosen = manager.createStateXml();
    if (chosen == nullptr || chosenSetupAtClose == nullptr)
        return (chosen == nullptr) != (chosenSetupAtClose == nullptr);
    return ! chosen->isEquivalentTo (chosenSetupAtClose.get(), false);
}

void DeviceRecovery::tryToReopen()
{
    if (userChoseMeanwhile())
    {
        waiting = false;
        reopenedAt.reset();
        return;
    }

    // Not as a choice of the user's: the stored setup stays as it was.
    const auto error = manager.setAudioDeviceSetup (setupToReopen, false);
    const auto now = std::chrono::steady_clock::now();
    // The manager reports no error for a setup it leaves without a device
    // (no device names), which is no device to play on either.
    if (error.isEmpty() && manager.getCurrentAudioDevice() != nullptr)
    {
        waiting = false;
        reopenedAt = now;
        // The manager announces only a setup that differs from its last one,
        // and the first attempt opens the very setup it closed.
        manager.sendChangeMessage();
        return;
    }

    retryDelay = std::min (retryDelay * 2, std::chrono::milliseconds (longestRetryMs));
    nextAttempt = now + retryDelay;
}
