#pragma once

// Time-domain pitch-synchronous overlap-add (TD-PSOLA) on the oversampled
// voice. Analysis marks follow a phase that advances at the detected pitch; at
// each mark a grain is cut from the input history and Hann-windowed. Synthesis
// marks follow a second phase that advances at the target pitch, and each one
// adds the latest grain into an output accumulator whose time axis runs
// `lengthRatio` times as fast as the input.
//
// Threads. Built on the message thread; process runs on the audio thread and
// every field but the two ratios is its alone. transRatio and lengthRatio are
// single-writer atomics: the message thread (the slider panel) writes them,
// process reads one snapshot of each per chunk.

#include "shared/velk/container/fixed_array.h"
#include "shared/velk/simd/ring_buffer.h"

#include <atomic>

class FlexibleTransPitch
{
public:
    // Cuts and windows the grain that synthesis marks add until the next
    // analysis mark replaces it.
    class GrainBuilder
    {
    public:
        GrainBuilder (bool lowLatency, int maxPeriod);

        // Builds the grain for analysis mark `mark` of `historyLinear`, one
        // period after `previousMark`. Normal mode takes the two periods centred
        // on the previous mark; low-latency mode takes the last period alone and
        // repeats it once with cross-faded ends.
        void cutGrain (const float* linearHistory, int linearLength, int mark, int previousMark) noexcept;

        // Mixes the two ends of segmentBuffer[0 .. length) into each other so
        // that the segment joins smoothly onto a copy of itself. A segment shorter
        // than two samples is left as it is.
        void crossFadeSegment (int length) noexcept;

        bool lowLatency;
        float fadeFraction = 0.15f;
        int grainHalfLength = 0;
        velk::container::fixed_array<float> grainBuffer;
        velk::container::fixed_array<float> segmentBuffer;
    };

    // The output accumulator: index 0 is the next output sample. Grains land
    // `maxPeriod` samples in, so a grain centred on the current output position
    // never reaches before the start.
    struct OverlapAdder
    {
        OverlapAdder (int inputLength, int oversampledRate, float ratioLimitLow, float ratioLimitHigh, float detectionHzLow);

        // The most samples one chunk of `inputLength` can emit: the chunk at the
        // highest length ratio, rounded up. The one source of this length for
        // the shifter's own buffers and for every buffer that takes its output.
        static int maxOutputLengthFor (int inputLength, float ratioLimitHigh) noexcept;

        float detectionHzLow;
        float ratioLimitLow;
        float ratioLimitHigh;
        int oversampledRate;
        int maxOutputLength;
        int maxPeriod;
        velk::container::fixed_array<float> accumulator;
    };

    FlexibleTransPitch (int inputLength, int analysisDelay, int oversampledRate, float ratioLimitLow, float ratioLimitHigh,
                        float detectionHzLow, float detectionHzHigh, bool lowLatency);

    // Resynthesises one chunk of `inputLength` samples at `pitch` x transRatio
    // and writes about inputLength x lengthRatio samples, never more than
    // overlapAdder.maxOutputLength, to `output`; returns how many.
    int process (const float* input, float pitch, float* output) noexcept;

    float detectionHzLow;
    float detectionHzHigh;
    int inputLength;
    int analysisDelay;
    int oversampledRate;
    int maxPeriod;
    int historyMargin;
    int historyLength;

    // Written by the message thread at any time; process takes one snapshot of
    // each per chunk.
    std::atomic<float> transRatio { 1.0f };
    std::atomic<float> lengthRatio { 1.0f };

    float lengthCarry = 0.0f;
    int lastMark;
    float analysisPhase = 0.0f;
    float previousPitch;
    float synthesisPhase = 0.0f;
    float previousTargetPitch;

    GrainBuilder grainBuilder;
    OverlapAdder overlapAdder;

    velk::simd::ipp::ring_buffer<float> history;
    velk::container::fixed_array<float> historyLinear;
    velk::container::fixed_array<float> analysisIncrements;
    velk::container::fixed_array<float> synthesisIncrements;
};
