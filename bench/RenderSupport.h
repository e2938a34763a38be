#pragma once

// Shared by the offline tools: setting the processor's parameters and settings
// the way the editor would, and running a whole signal through processBlock
// block by block exactly as the device path does.

#include "engine/PluginProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vtool
{

struct RenderOptions
{
    int blockSize = 512;
    int quality = 0;
    bool lowLatency = false;
    float pitch = 0.5f;   // parameter position, 0.5 = unchanged
    float formant = 0.5f; // parameter position, 0.5 = unchanged
    float gainDb = 0.0f;
    float hzLow = 50.0f;
    float hzHigh = 800.0f;
    int zeroCross = 10;
};

// Writes the parameters and settings into the processor; they reach the
// engine at its next rebuild (prepare).
void applyOptions (OrbelantAudioProcessor& processor, const RenderOptions& options);

// Configures the processor for the rate and block size and rebuilds the engine.
void prepare (OrbelantAudioProcessor& processor, double sampleRate, int blockSize);

// Runs channel 0 of `signal` through processBlock in blocks of blockSize
// samples (the last one shorter) on a stereo buffer, returning channel 0 of the output.
juce::AudioBuffer<float> render (OrbelantAudioProcessor& processor, const juce::AudioBuffer<float>& signal, int blockSize);

} // namespace vtool
