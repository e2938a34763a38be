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
#include <vector>

// The voice changer's audio processor. Processing is mono: channel 0 gets the
// gain and the voice transformer, chunk by chunk, and is then copied to every
// other output. The editor and its tool windows reach the members directly.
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

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Rebuilds the engine from the current parameters, settings, sample rate
    // and block size. Message thread only; must not be called from a
    // listener's callbacks (the mutex is not recursive).
    void reassignParameter();

    // Threads. Message thread only: the parameter and settings trees (the
    // audio thread reads neither), the listener list, blockSize, and every
    // replacement of the three engine pointers. Guarded by processMutex: the
    // objects voiceTransformer and analyzerRingBuffer point to; processBlock
    // uses them only inside a successful try_lock, and the message thread
    // replaces them only while it holds the mutex, so its own reads of these
    // pointers need no lock. Single-writer atomic: cachedGainDb (written by the
    // message thread, read by processBlock). The transformer lists its own.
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
    std::unique_ptr<ProcessorStorager> storager;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbelantAudioProcessor)
};
