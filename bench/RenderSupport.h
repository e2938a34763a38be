#pragma once

// Shared by the offline tools: setting the processor's parameters and settings
// the way the editor would, and running a whole signal through processBlock
// block by block exactly as the device path does.

#include "engine/PluginProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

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

// Moves a parameter to a value in its own units, as a control would.
void setParameter (OrbelantAudioProcessor& processor, const juce::String& id, float value);

// Writes a setting's "param" property, as the Config window would.
void setSetting (OrbelantAudioProcessor& processor, const juce::Identifier& id, const juce::var& value);

// Writes the parameters and settings into the processor; they reach the
// engine at its next rebuild (prepare).
void applyOptions (OrbelantAudioProcessor& processor, const RenderOptions& options);

// What the framework's player does: sets the processor's rate and block size
// (the rebuild reads the rate from the processor) and calls prepareToPlay.
void prepare (OrbelantAudioProcessor& processor, double sampleRate, int blockSize);

// Runs channel 0 of `signal` through processBlock in blocks of blockSize
// samples (the last one shorter) on a stereo buffer, returning channel 0 of the output.
juce::AudioBuffer<float> render (OrbelantAudioProcessor& processor, const juce::AudioBuffer<float>& signal, int blockSize);

// Reads vc_render's options (what follows IN and OUT on its command line).
// Every value must lie in the range of its parameter's or setting's row, as
// the editor's controls allow; an unknown option or a bad value gives nothing
// and a message in `error`.
std::optional<RenderOptions> parseOptions (const std::vector<std::string>& arguments, std::string& error);

struct Recording
{
    juce::AudioBuffer<float> signal;
    double sampleRate = 0.0;
};

// Reads a WAV file: the frames its header claims, but no more than its data
// chunk really holds from its start to the end of the file (frames have a
// fixed size). A header that claims frames the file does not hold at all is
// an error.
std::optional<Recording> readWav (const juce::File& file, std::string& error);

// The voice the benchmarks read when given no input: male speech from the
// test data of this checkout, found wherever the tool is started from.
juce::File defaultVoice();

// Writes channel 0 of `signal` as a 32-bit WAV file. On any failure nothing
// is left at `file`, so a failed run cannot pass for a result.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& signal, double sampleRate);

} // namespace vtool
