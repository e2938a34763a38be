#pragma once

// Placeholder of the voice transformer with its final interface; the stages
// replace the two stand-in records below when they land.

#include <atomic>

// What a rebuild reads from the processor: sample rate, block size, the
// settings and the current parameter positions (pitch and formant 0..1).
struct VoiceTransformerInputs
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    int quality = 0;
    bool lowLatency = false;
    float detectionHzLow = 50.0f;
    float detectionHzHigh = 800.0f;
    float pitch = 0.5f;
    float formant = 0.5f;
};

// Octave count of a sample rate: octaves above 44100 or 48000 Hz when the rate
// is a multiple of one of them, else 0.
int octaveCount (double sampleRate) noexcept;

// log2 of the analyzer ring's length: min(11 + octave count, 14).
int analyzerOrder (double sampleRate) noexcept;

class FlexibleVoiceTransformer
{
public:
    explicit FlexibleVoiceTransformer (const VoiceTransformerInputs& inputs);

    // Processes chunkSize samples of channel 0 in place (audio thread).
    void processChunk (float* samples) noexcept;

    int chunkSize = 16;
    float pitchRatio = 1.0f;
    float formantRatio = 1.0f;
    std::atomic<float> currentPitch { 425.0f };

    struct
    {
        std::atomic<float> transRatio { 1.0f };
        std::atomic<float> lengthRatio { 1.0f };
    } transPitch;

    struct
    {
        std::atomic<float> inputLevelDb { -100.0f };
        std::atomic<int> zeroCrossCount { 0 };
        int zeroCrossThreshold = 15;
        float noiseGateThreshold = -60.0f;
    } pitchDetector;
};
