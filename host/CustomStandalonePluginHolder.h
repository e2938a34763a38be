#pragma once

#include "host/BusyDetector.h"
#include "host/device/DeviceFailureWatch.h"
#include "host/device/DeviceRecovery.h"
#include "host/device/HostAudioDeviceManager.h"
#include "host/device/PipeWireMonitorGuard.h"
#include "host/notification/NotificationMediator.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The audio side of the standalone program: it creates and deletes the
// processor, owns the audio devices and the player that drives the processor
// from the device callback, replaces the device input by silence while the
// input is muted, times every callback for the overload warning, restores the
// processor state at start, and keeps the device setup and the mute switch in
// the settings file between runs: both are stored whenever they change (the
// settings file's delayed save then writes them, so a crash loses neither)
// and again when the holder goes. Every key of the settings file is read and
// written here; the main window asks for its position and the processor
// state through the calls below.
//
// A device may call back with more samples than it announced at its start
// (a JACK server's buffer grows under its running clients) until it is
// started again. The player's buffers and the processor are prepared for the
// announced size only, so the callback hands a larger block on in pieces of
// that size.
//
// Threads. Everything runs on the message thread except the device callback.
// The callback reads the mute switch from `inputMutedForAudio`, an atomic copy
// of `shouldMuteInput` kept in step by a Value listener. `preparedBlockSize`,
// `silentInputBuffer`, the piece pointers and `runningDevice` are set only in
// audioDeviceAboutToStart/Stopped, which the device manager calls while the
// device cannot call back (before it installs its callback, under the same
// lock), so the two never overlap. The player's own lock guards attaching and
// preparing the processor.
class CustomStandalonePluginHolder : private juce::AudioIODeviceCallback,
                                     private juce::Value::Listener,
                                     private juce::ChangeListener
{
public:
    // Channel counts a caller may ask for; this program passes none, so the
    // counts always come from the processor's main buses.
    struct PluginInOuts
    {
        short numIns;
        short numOuts;
    };

    // Posts the overload warning once per run, the first time at least
    // BusyDetector::busyLimit of the remembered windows are busy. It looks
    // every 100 ms, on the message thread.
    class BusyNotificator : private juce::Timer
    {
    public:
        // Writes the console line "created" and starts looking.
        // `qualityCanGoLowerCheck` tells, when the warning is posted, whether
        // the Config window's Quality is above its lowest value.
        BusyNotificator (const NotificationMediator& mediatorToPostTo, const BusyDetector& detectorToWatch,
                         std::function<void()> onClickAction, std::function<bool()> qualityCanGoLowerCheck);
        ~BusyNotificator() override;

        // The warning for a device running at this rate and block size; it
        // advises a lower quality only when there is one.
        static juce::String warningText (std::uint64_t sampleRate, std::uint64_t bufferSize, bool qualityCanGoLower);

    private:
        void timerCallback() override;

        const NotificationMediator& mediator;
        NotificationMediator::Key key = 0;
        const BusyDetector& detector;
        std::function<void()> onClick;
        std::function<bool()> qualityCanGoLower;
        bool posted = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusyNotificator)
    };

    // The program passes its main window's strip, its user settings (not
    // owned), an empty device name, no setup options, an empty list and false.
    // Creates the processor, opens the devices, restores the stored processor
    // state and starts playing.
    CustomStandalonePluginHolder (const NotificationMediator& mediator,
                                  juce::PropertySet* settingsToUse,
                                  bool takeOwnershipOfSettings,
                                  const juce::String& preferredDefaultDeviceName,
                                  const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                                  const juce::Array<PluginInOuts>& channels,
                                  bool autoOpenMidiDevices);

    // Deletes the processor, stores "audioSetup" and "shouldMuteInput", and
    // closes the devices.
    ~CustomStandalonePluginHolder() override;

    // A new processor with its default state replaces the current one.
    virtual void createPlugin();
    // Detaches the processor from the player and deletes it.
    virtual void deletePlugin();

    // Attaches the processor to the player (preparing it when a device runs)
    // and restarts the overload detector.
    void startPlaying();

    // Opens the "Audio/MIDI Settings" dialog; returns at once.
    void showAudioSettingsDialog();

    // The folder or file the state dialogs start from, and the file last
    // chosen in one of them.
    juce::File getLastFile() const;
    void setLastFile (const juce::FileChooser& chooser);

    // The processor state kept for the next start ("filterState"): stored
    // when the main window's close button is pressed, forgotten by its reset
    // to the default state, read back here at start. Nothing happens without
    // settings (or, when storing, without a processor).
    void storeProcessorState();
    void forgetProcessorState();

    // The main window's position ("windowX", "windowY"): stored when the
    // window goes. Nothing is read back when no position is stored (-100 in
    // either key, or no settings) or when a hand-edited value is no plain
    // integer; the window is then centred.
    void storeWindowPosition (juce::Point<int> topLeft);
    std::optional<juce::Point<int>> getStoredWindowPosition() const;

    // Stores the device setup ("audioSetup") and the mute switch
    // ("shouldMuteInput") for the next start: at shut-down, before the
    // settings file is written, and again when the holder goes.
    void storeDeviceSetup();

    const NotificationMediator& mediator;
    // The application's user settings (owned only when the constructor is told so);
    // null means nothing is read or stored.
    juce::OptionalScopedPointer<juce::PropertySet> settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    // JUCE's manager with the program's JACK type, which never makes the
    // monitor of an output the default input.
    HostAudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    // The processor has both inputs and outputs, so it could feed its output
    // back into its input through the air.
    bool feedbackLoopPossible = true;
    // While true the processor gets silence instead of the device input.
    // Shared with the settings dialog's toggle and the content component.
    juce::Value shouldMuteInput;

private:
    void init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName);
    void openAudioDevices();
    void loadDeviceSetup (bool enableAudioInput, const juce::String& preferredDefaultDeviceName);
    void restoreProcessorState();
    void closeAudioDevices();

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    // One piece of a device block, no longer than `preparedBlockSize`.
    void processPiece (const float* const* inputChannelData, int numInputChannels,
                       float* const* outputChannelData, int numOutputChannels,
                       int numSamples, const juce::AudioIODeviceCallbackContext& context);
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    void valueChanged (juce::Value& value) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Whether the overload warning may advise a lower quality.
    bool qualityCanGoLower() const;

    std::unique_ptr<juce::AudioDeviceManager::AudioDeviceSetup> options;
    std::atomic<bool> inputMutedForAudio { true };
    // The block size the player was prepared for at device start; 0 while
    // no device runs.
    int preparedBlockSize = 0;
    // Sized at device start; the callback only clears it, and AudioBuffer
    // skips that while the buffer is already clear.
    juce::AudioBuffer<float> silentInputBuffer;
    // The channel pointers of one piece of a larger block, one per active
    // channel, sized at device start.
    std::vector<const float*> inputPiece;
    std::vector<float*> outputPiece;
    // The device that calls back, while it runs: the callback hands its count
    // of lost cycles to the detector and the failure watch. Both device types count them in a way
    // the callback may read (the JACK device in an atomic, the framework's
    // ALSA device on the thread that calls back).
    juce::AudioIODevice* runningDevice = nullptr;
    BusyDetector busyDetector;
    BusyNotificator busyNotificator;
    // The input is replaced by silence, as while muted, also while an ALSA
    // device through PipeWire captures the program's own output. Watched from
    // the message thread at each device start; the callback reads its verdict,
    // an atomic.
    PipeWireMonitorGuard monitorGuard;
    // A device that fails under its running thread (PipeWire's ALSA plugin
    // when the sound server restarts) is closed and opened again. The
    // callback feeds the watch, started and stopped with the device; the
    // recovery reads its verdict, an atomic, on the message thread.
    DeviceFailureWatch failureWatch;
    DeviceRecovery deviceRecovery { deviceManager, failureWatch };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomStandalonePluginHolder)
};
