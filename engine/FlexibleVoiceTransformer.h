#pragma once

#include "engine/FlexiblePitchDetector.h"
#include "engine/FlexibleTimeStretch.h"
#include "engine/FlexibleTransPitch.h"
#include "engine/Oversampler.h"
#include "shared/velk/container/fixed_array.h"

#include <atomic>
#include <optional>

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
//
// The limits on what the engine is built from live here. Settings reach the
// engine as stored, also outside the Config window's ranges (only a loaded
// state holds such values); derive changes only what is a fault:
// - an upper detection limit below the lower one (or no number) is raised to
//   the lower one;
// - a lower limit below kLowestDetectionHz, including 0 from a missing setting,
//   a negative value and no number, is raised to it: the shifter keeps two of
//   its periods at the oversampled rate, so the lower limit sizes the buffers;
// - either limit above highestDetectionHz of the oversampled rate (a huge
//   number, an infinity) is held at it: the shifter could not follow such a
//   pitch and would fall silent (see kHighestPhaseStep);
// - a quality outside 0..5 is held at the nearer end, since the chunk rule
//   shifts by 8 + octave count - quality.
// A rate or block size the engine cannot be built for gives no configuration
// at all: a block size below 1, a rate below 1 Hz, beyond an int or no number,
// an oversampled rate beyond an int or too low for any pitch above
// kLowestDetectionHz, or any buffer longer than kMaxBufferLength.
struct VoiceTransformerConfiguration
{
    static constexpr float kLowestDetectionHz = 20.0f;
    static constexpr int kMaxBufferLength = 1 << 24;

    // The shifter places a mark where a phase that advances by pitch / rate
    // cycles per sample crosses one half. A step of a whole cycle or more can
    // carry the phase past a half without a mark; from then on it only grows,
    // no grain is placed again and the output stays silent until the next
    // rebuild. The largest step is the synthesis phase's, at the upper
    // detection limit (the detector reports pitches below it, and the engine
    // starts halfway between the limits) times the largest transposition, the
    // highest pitch ratio over the lowest formant ratio (2 / 0.5). So the
    // limits are held where that step stays below one cycle per sample, with
    // a margin for the single-precision rounding of the increments.
    static constexpr double kHighestPhaseStep = 0.99;

    // The highest detection limit the shifter can follow at `oversampledRate`:
    // oversampledRate x kHighestPhaseStep / 4.
    static float highestDetectionHz (double oversampledRate) noexcept;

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

    static std::optional<VoiceTransformerConfiguration> derive (const VoiceTransformerInputs& inputs) noexcept;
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
//
// Threads. Built and destroyed on the message thread with the processor's
// processMutex held; processChunk runs on the audio thread inside the same
// mutex, and the buffers and stages are its alone. The configuration fields
// are const. pitchRatio and formantRatio: message thread only. currentPitch:
// single-writer atomic, written by processChunk, read by the analyzer's pitch
// marker. Each stage lists its own fields.
class FlexibleVoiceTransformer
{
public:
    struct RatioRange
    {
        float minimum, maximum;
    };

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
    // The ratios the slider panel can set (positions 0..1); they size the
    // shifter's output and bound its synthesis pitch.
    static constexpr RatioRange kPitchRatioRange { 0.5f, 2.0f };
    static constexpr RatioRange kFormantRatioRange { 0.5f, 2.0f };
    const RatioRange pitchRatioRange = kPitchRatioRange;
    const RatioRange formantRatioRange = kFormantRatioRange;

    // Message thread: the pitch and formant ratios the engine follows from its
    // next chunk on. The shifter resynthesises at pitch over formant and
    // stretches by the formant, so both of its atomics follow from the pair;
    // an unchanged pair is not written again.
    void setRatios (float pitch, float formant) noexcept;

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
