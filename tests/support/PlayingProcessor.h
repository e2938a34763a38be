#pragma once

#include "bench/RenderSupport.h"
#include "engine/PluginProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>

namespace vtest
{

// A thread that plays the benchmarks' voice (vtool::defaultVoice) through the
// processor as an audio device does, round and round: both channels, in
// blocks of `block`, with a pause after each block. A device hands over a
// block and then waits for the next one; a thread that takes the next block
// at once holds the processor's mutex nearly all the time, and a rebuild
// waiting for it (the mutex is not fair) may wait for seconds. It counts the
// blocks played and the samples that came out not finite. Stops at stop() or
// at destruction.
class PlayingProcessor
{
public:
    // Throws when the voice cannot be read.
    PlayingProcessor (OrbelantAudioProcessor& processor, int block, std::chrono::microseconds pause)
        : signal (readVoice()),
          thread ([this, &processor, block, pause] { play (processor, block, pause); })
    {
    }

    ~PlayingProcessor() { stop(); }

    PlayingProcessor (const PlayingProcessor&) = delete;
    PlayingProcessor& operator= (const PlayingProcessor&) = delete;

    void stop()
    {
        stopping.store (true);
        if (thread.joinable())
            thread.join();
    }

    long blocks() const { return played.load(); }
    long nonFiniteSamples() const { return nonFinite.load(); }

private:
    static juce::AudioBuffer<float> readVoice()
    {
        std::string error;
        auto voice = vtool::readWav (vtool::defaultVoice(), error);
        if (! voice || voice->signal.getNumSamples() == 0)
            throw std::runtime_error ("cannot play the voice: " + error);
        return std::move (voice->signal);
    }

    void play (OrbelantAudioProcessor& processor, int block, std::chrono::microseconds pause)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        int start = 0;
        while (! stopping.load())
        {
            if (start + block > signal.getNumSamples())
                start = 0;
            buffer.copyFrom (0, 0, signal, 0, start, block);
            buffer.copyFrom (1, 0, signal, 0, start, block);
            start += block;

            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        nonFinite.fetch_add (1);
            played.fetch_add (1);

            std::this_thread::sleep_for (pause);
        }
    }

    const juce::AudioBuffer<float> signal;
    std::atomic<bool> stopping { false };
    std::atomic<long> played { 0 };
    std::atomic<long> nonFinite { 0 };
    std::thread thread; // last: it starts once the counters exist
};

} // namespace vtest
