#pragma once

#include "engine/AnalyzerSnapshot.h"
#include "engine/Config.h"
#include "engine/FlexibleVoiceTransformer.h"
#include "engine/StateRules.h"
#include "engine/ValueTreeParameter.h"
#include "shared/velk/container/fixed_array.h"
#include "shared/velk/simd/ring_buffer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The voice changer's audio processor. Processing is mono: channel 0 gets the
// gain and the voice transformer, chunk by chunk, and is then copied to every
// other output.
//
// This header is the editor's one way into the engine. Besides the processor
// it brings the parameter table (Config: the identifiers, ranges, texts and
// the fader-to-ratio mapping that the processor's parameters and settings are
// made from) and the array the analyzer frames come in. The editor binds its
// controls to the two trees (processorParameters, invisibleParameters) and
// moves and reads the engine only through the message-thread functions below;
// the other members are public for the state, the tools and the tests.
class OrbelantAudioProcessor : public juce::AudioProcessor
{
public:
    // Told around every rebuild of the engine, so that a window showing engine
    // objects can let go of them before they are replaced.
    class ProcessorListener
    {
    public:
        virtual ~ProcessorListener() = default;

        // Just before the rebuild, with processMutex held.
        virtual void settingReassign() = 0;

        // Just after the rebuild, with processMutex held.
        virtual void settingReassigned() = 0;

        // At the end of the processor's prepareToPlay, without the mutex.
        virtual void prepareToPlay (double, int) {}
    };

    OrbelantAudioProcessor();
    ~OrbelantAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    // Defined with the editor (editor/PluginEditor.cpp), so that the engine
    // does not depend on the editor that depends on it.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // What setStateInformation does, for a caller that tells the user whether
    // the blob was a state at all (the framework's interface has no result):
    // false, with nothing changed, for a blob that is not a state of this
    // program. Message thread.
    bool loadStateInformation (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Rebuilds the engine from the current parameters, settings, sample rate
    // and block size. Message thread only; must not be called from a
    // listener's callbacks (the mutex is not recursive).
    void reassignParameter();

    // What the editor does, message thread only. The gain and the engine's
    // ratios follow at once, without the mutex: the audio thread picks them up
    // at its next block or chunk. Before the first rebuild there is no engine:
    // the positions are then only in the parameters, which the rebuild reads.
    void setGain (float decibels) noexcept;
    void setPitchPosition (float position) noexcept;
    void setFormantPosition (float position) noexcept;

    // What the engine measured in its latest chunk (display values, no
    // ordering with anything else): the input level, -100 dB before the first
    // rebuild; the spectral peak count, 0 before it; the detected pitch in Hz,
    // none before it.
    float getInputLevelDb() const noexcept;
    int getSpectralPeakCount() const noexcept;
    std::optional<float> getDetectedPitch() const noexcept;

    // The newest whole frame of the analyzer's history, oldest sample first,
    // in the scratch array (a frame the audio thread is still writing is
    // never shown); none before the first rebuild. The array is the
    // processor's: it stays valid until the next call or rebuild.
    const velk::container::fixed_array<float>* readAnalyzerFrame() noexcept;

    // log2 of the analyzer frame length at the processor's current sample rate.
    int getAnalyzerOrder() const noexcept;

    // Listeners are told in the order they were added; one that goes must
    // remove itself first.
    void addProcessorListener (ProcessorListener* listener);
    void removeProcessorListener (ProcessorListener* listener);

    // Which members cross threads, and how:
    // - Message thread only: the parameter and settings trees (the audio
    //   thread reads neither), the scratch array's contents, the listener
    //   list, blockSize, and every replacement of the engine objects below.
    // - The engine objects (voiceTransformer, analyzerRingBuffer,
    //   analyzerSnapshot): processBlock uses them only inside a successful
    //   try_lock of processMutex, and the message thread replaces them only
    //   while it holds it. So the audio thread never meets one being
    //   replaced, and the message thread's own reads of the pointers need no
    //   lock.
    // - Single-writer atomics, relaxed (display values and one-float
    //   settings, nothing ordered by them): cachedGainDb, written here by
    //   setGain and the rebuild, read by processBlock; the engine's ratios,
    //   written through setPitchPosition/setFormantPosition, read by the
    //   chunk step; the detected pitch, input level and peak count, written
    //   by the chunk step, read by the functions above.
    // - Whole analyzer frames go from the audio thread to the message thread
    //   through analyzerSnapshot, without a lock (it says how).
    juce::AudioProcessorValueTreeState processorParameters;
    ValueTreeParameterState invisibleParameters;
    std::mutex processMutex;
    std::unique_ptr<velk::container::fixed_array<float>> analyzerScratchBuffer;
    std::unique_ptr<velk::simd::ipp::ring_buffer<float>> analyzerRingBuffer;
    // The ring's history as whole frames for the Analyzer window: published by
    // the audio thread after each feed, read on the message thread.
    std::unique_ptr<AnalyzerSnapshot> analyzerSnapshot;
    std::unique_ptr<FlexibleVoiceTransformer> voiceTransformer;
    std::vector<ProcessorListener*> processorListeners;
    int blockSize = 512;
    std::atomic<float> cachedGainDb { 0.0f };

    // No output sample's magnitude exceeds this (60 dB above full scale, 30 dB
    // above a full-scale input at the largest gain), and none is infinite or
    // NaN: an output that comes back in as input (a capture linked to the
    // monitor of the program's own sink) then stays bounded instead of
    // climbing to infinity.
    static constexpr float outputLimit = 1000.0f;
    std::unique_ptr<ProcessorStorager> storager;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbelantAudioProcessor)
};
