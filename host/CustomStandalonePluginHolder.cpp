#include "host/CustomStandalonePluginHolder.h"

#include "engine/PluginProcessor.h"
#include "host/SettingsComponent.h"
#include "shared/lumo/MemoryBlockText.h"
#include "shared/lumo/XmlReader.h"

#include <algorithm>
#include <climits>

namespace
{
// Settings-file keys (every value is a text).
const char* const kAudioSetupKey = "audioSetup";
const char* const kShouldMuteInputKey = "shouldMuteInput";
const char* const kFilterStateKey = "filterState";
const char* const kLastStateFileKey = "lastStateFile";
const char* const kWindowXKey = "windowX";
const char* const kWindowYKey = "windowY";

// Stored in either window key, it means that no position is stored.
constexpr int kNoStoredPosition = -100;

// What a processor is told before any device has run.
constexpr double kInitialSampleRate = 44100.0;
constexpr int kInitialBlockSize = 512;

constexpr int kSettingsWidth = 500;
constexpr int kSettingsHeight = 550;

// A stored window coordinate. The settings file is plain text anyone may
// edit; a value that is not a plain integer must not place the window at 0
// the way String::getIntValue reads it, so it counts as no stored position.
// Nine digits keep the conversion inside int.
int readStoredCoordinate (const juce::PropertySet& settings, const juce::String& key)
{
    const auto text = settings.getValue (key, juce::String (kNoStoredPosition)).trim();
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
        return kNoStoredPosition;

    return text.getIntValue();
}
} // namespace

CustomStandalonePluginHolder::CustomStandalonePluginHolder (const NotificationMediator& mediatorToUse,
                                                            juce::PropertySet* settingsToUse,
                                                            bool takeOwnershipOfSettings,
                                                            const juce::String& preferredDefaultDeviceName,
                                                            const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                                                            const juce::Array<PluginInOuts>& channels,
                                                            bool autoOpenMidiDevices)
    : mediator (mediatorToUse),
      settings (settingsToUse, takeOwnershipOfSettings),
      shouldMuteInput (juce::var (true)),
      busyNotificator (mediator, busyDetector, [this] { showAudioSettingsDialog(); }, [this] { return qualityCanGoLower(); })
{
    // Channel counts come from the processor's main buses, and MIDI inputs
    // are opened only as the device manager restores them.
    jassertquiet (channels.isEmpty());
    jassertquiet (! autoOpenMidiDevices);

    if (preferredSetupOptions != nullptr)
        options = std::make_unique<juce::AudioDeviceManager::AudioDeviceSetup> (*preferredSetupOptions);

    shouldMuteInput.addListener (this);
    deviceManager.addChangeListener (this);

    createPlugin();
    init (true, preferredDefaultDeviceName);
}

CustomStandalonePluginHolder::~CustomStandalonePluginHolder()
{
    deletePlugin();
    closeAudioDevices();
    deviceManager.removeChangeListener (this);
    shouldMuteInput.removeListener (this);
}

void CustomStandalonePluginHolder::createPlugin()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor = std::make_unique<OrbelantAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails (kInitialSampleRate, kInitialBlockSize);

    feedbackLoopPossible = processor->getMainBusNumInputChannels() > 0
                           && processor->getMainBusNumOutputChannels() > 0;
}

void CustomStandalonePluginHolder::deletePlugin()
{
    // The player releases the processor's resources if it had prepared it;
    // after this the device callback no longer reaches the processor.
    player.setProcessor (nullptr);
    processor = nullptr;
}

void CustomStandalonePluginHolder::init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName)
{
    openAudioDevices();
    loadDeviceSetup (enableAudioInput, preferredDefaultDeviceName);
    restoreProcessorState();
    startPlaying();
}

void CustomStandalonePluginHolder::openAudioDevices()
{
    deviceManager.addAudioCallback (this);
    deviceManager.addMidiInputDeviceCallback ({}, &player);
}

void CustomStandalonePluginHolder::loadDeviceSetup (bool enableAudioInput, const juce::String& preferredDefaultDeviceName)
{
    std::unique_ptr<juce::XmlElement> savedState;
    if (settings != nullptr)
    {
        // Empty, malformed or hostile text (the guarded reader refuses what
        // the framework's would mishandle) gives no element: the default devices open.
        savedState = lumo::parseXml (settings->getValue (kAudioSetupKey));

        // The XML reader accepts a text cut short right after its first tag
        // name ("<DEVICESETUP") as an element without attributes; the device
        // manager would then open the first device type's default device
        // (an ALSA null device, say) instead of the default devices. A setup
        // that names no device type is no saved setup.
        if (savedState != nullptr && ! savedState->hasAttribute ("deviceType"))
            savedState.reset();

        const bool muted = settings->getBoolValue (kShouldMuteInputKey, false);
        shouldMuteInput.setValue (muted);
        // The listener hears of this only later; the first callback must already know.
        inputMutedForAudio.store (muted, std::memory_order_relaxed);
    }

    const int inputs = enableAudioInput ? processor->getMainBusNumInputChannels() : 0;
    const int outputs = processor->getMainBusNumOutputChannels();
    // The error text is not shown: a failed device leaves the manager on its
    // fallback, and the processor is attached all the same. Without a saved
    // setup a reachable JACK server comes first.
    deviceManager.initialiseJackFirst (inputs, outputs, savedState.get(), true, preferredDefaultDeviceName, options.get());
}

void CustomStandalonePluginHolder::restoreProcessorState()
{
    if (settings == nullptr)
        return;

    // The stored text comes from a file anyone can edit: the checked decoder
    // refuses a damaged form instead of allocating or reading without bound.
    juce::MemoryBlock state;
    if (! lumo::fromBase64Encoding (state, settings->getValue (kFilterStateKey)))
        return;
    if (state.getSize() == 0 || state.getSize() > static_cast<size_t> (INT_MAX))
        return;

    processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

void CustomStandalonePluginHolder::startPlaying()
{
    player.setProcessor (processor.get());
    if (processor != nullptr)
        busyDetector.reset (processor->getSampleRate(), processor->getBlockSize());
}

void CustomStandalonePluginHolder::closeAudioDevices()
{
    storeDeviceSetup();
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (this);
}

void CustomStandalonePluginHolder::storeDeviceSetup()
{
    if (settings == nullptr)
        return;

    const auto state = deviceManager.createStateXml();
    settings->setValue (kAudioSetupKey, state != nullptr
                                            ? state->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                            : juce::String());
    settings->setValue (kShouldMuteInputKey, static_cast<bool> (shouldMuteInput.getValue()));
}

void CustomStandalonePluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                                     float* const* outputChannelData, int numOutputChannels,
                                                                     int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    // Read once for both watchers: the device's count of lost cycles, which
    // tells the overload detector which windows lost one and the failure
    // watch whether every block comes with a fresh loss.
    const auto started = BusyDetector::Clock::now();
    const int xrunCount = runningDevice != nullptr ? runningDevice->getXRunCount() : 0;
    busyDetector.callbackStarted (started);
    failureWatch.noteCallback (started, numSamples, xrunCount);

    if (numSamples <= preparedBlockSize)
    {
        processPiece (inputChannelData, numInputChannels, outputChannelData, numOutputChannels, numSamples, context);
    }
    else if (preparedBlockSize > 0)
    {
        // The device's buffer has grown since its start (see the class
        // comment). A channel the device did not announce at start has no
        // piece pointer: its input is left out and its output cleared.
        const int ins = std::min (numInputChannels, static_cast<int> (inputPiece.size()));
        const int outs = std::min (numOutputChannels, static_cast<int> (outputPiece.size()));
        for (int ch = outs; ch < numOutputChannels; ++ch)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);

        for (int start = 0; start < numSamples; start += preparedBlockSize)
        {
            for (int ch = 0; ch < ins; ++ch)
                inputPiece[static_cast<size_t> (ch)] = inputChannelData[ch] + start;
            for (int ch = 0; ch < outs; ++ch)
                outputPiece[static_cast<size_t> (ch)] = outputChannelData[ch] + start;

            processPiece (inputPiece.data(), ins, outputPiece.data(), outs,
                          std::min (preparedBlockSize, numSamples - start), context);
        }
    }
    else
    {
        // No start announced, so no size to cut the block to: silence.
        for (int ch = 0; ch < numOutputChannels; ++ch)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);
    }

    busyDetector.callbackFinished (BusyDetector::Clock::now(), xrunCount);
}

void CustomStandalonePluginHolder::processPiece (const float* const* inputChannelData, int numInputChannels,
                                                 float* const* outputChannelData, int numOutputChannels,
                                                 int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    if (inputMutedForAudio.load (std::memory_order_relaxed) || monitorGuard.capturesOwnOutput())
    {
        if (numInputChannels <= silentInputBuffer.getNumChannels() && numSamples <= silentInputBuffer.getNumSamples())
        {
            silentInputBuffer.clear();
            inputChannelData = silentInputBuffer.getArrayOfReadPointers();
        }
        else
        {
            // More channels than the device announced at start: no inputs at
            // all, which the player turns into silence too.
            inputChannelData = nullptr;
            numInputChannels = 0;
        }
    }

    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData,
                                             numOutputChannels, numSamples, context);
}

void CustomStandalonePluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Read once: the player reads the same size from the device just below,
    // and the callback holds every block to it.
    preparedBlockSize = device->getCurrentBufferSizeSamples();
    const int inputs = device->getActiveInputChannels().countNumberOfSetBits();
    const int outputs = device->getActiveOutputChannels().countNumberOfSetBits();

    silentInputBuffer.setSize (inputs, preparedBlockSize);
    silentInputBuffer.clear();
    inputPiece.assign (static_cast<size_t> (inputs), nullptr);
    outputPiece.assign (static_cast<size_t> (outputs), nullptr);

    player.audioDeviceAboutToStart (device);
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());

    busyDetector.reset (device->getCurrentSampleRate(), preparedBlockSize);
    runningDevice = device;

    // Only an ALSA device can be PipeWire's ALSA plugin (JACK's type keeps
    // its inputs off monitors by itself).
    monitorGuard.watch (device->getTypeName().startsWith ("ALSA"));
    failureWatch.start (device->getCurrentSampleRate());
}

void CustomStandalonePluginHolder::audioDeviceStopped()
{
    failureWatch.stop();
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();
    silentInputBuffer.setSize (0, 0);
    preparedBlockSize = 0;
    runningDevice = nullptr;
}

void CustomStandalonePluginHolder::valueChanged (juce::Value&)
{
    inputMutedForAudio.store (static_cast<bool> (shouldMuteInput.getValue()), std::memory_order_relaxed);
    storeDeviceSetup();
}

// The device manager says so after every change of its setup, whether the
// user made it in the dialog or the manager fell back on other devices.
void CustomStandalonePluginHolder::changeListenerCallback (juce::ChangeBroadcaster*)
{
    storeDeviceSetup();
}

bool CustomStandalonePluginHolder::qualityCanGoLower() const
{
    // The voice processor's setting, as the Config window shows it; any
    // other processor has no quality to lower.
    const auto* voice = dynamic_cast<const OrbelantAudioProcessor*> (processor.get());
    return voice != nullptr && Config::kQuality.getValue (voice->invisibleParameters) > Config::kQuality.minValue;
}

void CustomStandalonePluginHolder::showAudioSettingsDialog()
{
    // The channel range each bus allows, from its default layout; a missing
    // bus gives 0 and 0.
    int minInputs = INT_MAX, maxInputs = 0, minOutputs = INT_MAX, maxOutputs = 0;
    if (processor != nullptr)
    {
        if (auto* bus = processor->getBus (true, 0))
        {
            const int n = bus->getDefaultLayout().size();
            minInputs = std::min (minInputs, n);
            maxInputs = std::max (maxInputs, n);
        }
        if (auto* bus = processor->getBus (false, 0))
        {
            const int n = bus->getDefaultLayout().size();
            minOutputs = std::min (minOutputs, n);
            maxOutputs = std::max (maxOutputs, n);
        }
    }
    minInputs = std::min (minInputs, maxInputs);
    minOutputs = std::min (minOutputs, maxOutputs);

    juce::DialogWindow::LaunchOptions launch;
    const bool showMidiOutput = processor != nullptr && processor->producesMidi();
    launch.content.setOwned (std::make_unique<SettingsComponent> (deviceManager, minInputs, maxInputs, minOutputs, maxOutputs,
                                                                  shouldMuteInput, feedbackLoopPossible, showMidiOutput)
                                 .release());
    launch.content->setSize (kSettingsWidth, kSettingsHeight);
    launch.dialogTitle = juce::translate ("Audio/MIDI Settings");
    launch.dialogBackgroundColour = launch.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    launch.escapeKeyTriggersCloseButton = true;
    launch.useNativeTitleBar = false;
    launch.resizable = false;
    launch.launchAsync();
}

void CustomStandalonePluginHolder::storeProcessorState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    juce::MemoryBlock data;
    processor->getStateInformation (data);
    settings->setValue (kFilterStateKey, data.toBase64Encoding());
}

void CustomStandalonePluginHolder::forgetProcessorState()
{
    if (settings != nullptr)
        settings->removeValue (kFilterStateKey);
}

void CustomStandalonePluginHolder::storeWindowPosition (juce::Point<int> topLeft)
{
    if (settings == nullptr)
        return;

    settings->setValue (kWindowXKey, topLeft.x);
    settings->setValue (kWindowYKey, topLeft.y);
}

std::optional<juce::Point<int>> CustomStandalonePluginHolder::getStoredWindowPosition() const
{
    if (settings == nullptr)
        return std::nullopt;

    const auto x = readStoredCoordinate (*settings, kWindowXKey);
    const auto y = readStoredCoordinate (*settings, kWindowYKey);
    if (x == kNoStoredPosition || y == kNoStoredPosition)
        return std::nullopt;

    return juce::Point<int> (x, y);
}

juce::File CustomStandalonePluginHolder::getLastFile() const
{
    juce::File file;
    if (settings != nullptr)
        file = juce::File (settings->getValue (kLastStateFileKey));
    if (file == juce::File())
        file = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return file;
}

void CustomStandalonePluginHolder::setLastFile (const juce::FileChooser& chooser)
{
    if (settings != nullptr)
        settings->setValue (kLastStateFileKey, chooser.getResult().getFullPathName());
}
