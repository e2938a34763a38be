#pragma once

#include "engine/FlexiblePitchDetector.h"
#include "engine/FlexibleTimeStretch.h"
#include "engine/FlexibleTransPitch.h"
#include "engine/Oversampler.h"
#include "shared/velk/container/fixed_array.h"

#include <atomic>

// What a rebuild reads from the processor: sample rate, block size, the
// settings and the current parameter positions (pitch and formant, 0..1).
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

// The configuration derived from those inputs; it fixes every buffer size.
struct VoiceTransformerConfiguration
{
    bool lowLatency = false;
    int windowOrder = 10;
    int fftOrder = 12;
    int oversamplingExponent = 0;
    int chunkSize = 256;
    float sampleRate = 44100.0f;
    float detectionHzLow = 50.0f;
    float detectionHzHigh = 800.0f;
    float pitchRatio = 1.0f;
    float formantRatio = 1.0f;

    static VoiceTransformerConfiguration derive (const VoiceTransformerInputs& inputs) noexcept;
};

// Octave count of a sample rate: octaves above 44100 or 48000 Hz when the rate
// is a multiple of one of them, else 0.
int octaveCount (double sampleRate) noexcept;

// log2 of the analyzer ring's length: min(11 + octave count, 14).
int analyzerOrder (double sampleRate) noexcept;

// The voice engine for one configuration: level and pitch detection,
// oversampling, overlap-add resynthesis at the target pitch and the linear
// time stretch that moves the formants and returns to the device rate. A new
// configuration always means a new transformer; nothing is reconfigured in
// place except the ratio fields.
class FlexibleVoiceTransformer
{
public:
    struct RatioRange
    {
        float minimum, maximum;
    };

    explicit FlexibleVoiceTransformer (const VoiceTransformerInputs& inputs);
    explicit FlexibleVoiceTransformer (const VoiceTransformerConfiguration& configuration);

    // Processes chunkSize samples of channel 0 in place (audio thread).
    void processChunk (float* samples) noexcept;

    const bool lowLatency;
    const int windowOrder;
    const int fftOrder;
    const int oversamplingExponent;
    const int windowSize;
    const int oversamplingFactor;
    const int chunkSize;
    const float sampleRate;
    const float detectionHzLow;
    const float detectionHzHigh;
    const RatioRange pitchRatioRange { 0.5f, 2.0f };
    const RatioRange formantRatioRange { 0.5f, 2.0f };

    // Message thread only (the slider panel compares before it writes the shifter's ratios).
    float pitchRatio;
    float formantRatio;

    // Written by the audio thread, read by the analyzer's pitch marker.
    std::atomic<float> currentPitch;

    velk::container::fixed_array<float> chunkBuffer;
    velk::container::fixed_array<float> oversampledBuffer;
    velk::container::fixed_array<float> shiftedBuffer;

    FlexibleTimeStretch timeStretch;
    FlexibleTransPitch transPitch;
    FlexiblePitchDetector pitchDetector;
    Oversampler oversampler;

    FlexibleVoiceTransformer (const FlexibleVoiceTransformer&) = delete;
    FlexibleVoiceTransformer& operator= (const FlexibleVoiceTransformer&) = delete;
};
