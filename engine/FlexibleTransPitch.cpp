#include "engine/FlexibleTransPitch.h"

#include "shared/velk/simd/vector.h"

#include <algorithm>
#include <cmath>

using velk::container::element_count;

namespace
{
// Longest period in samples the detector can report: the rate over the lower
// detection limit, rounded up.
int longestPeriod (int oversampledRate, float detectionHzLow) noexcept
{
    return static_cast<int> (std::ceil (static_cast<float> (oversampledRate) / detectionHzLow));
}
} // namespace

//==============================================================================
FlexibleTransPitch::GrainBuilder::GrainBuilder (bool isLowLatency, int maxPeriod)
    : lowLatency (isLowLatency), grainBuffer (element_count (2 * maxPeriod)), segmentBuffer (element_count (maxPeriod))
{
}

void FlexibleTransPitch::GrainBuilder::cutGrain (const float* linearHistory, int linearLength, int mark,
                                                 int previousMark) noexcept
{
    const int periodLimit = static_cast<int> (segmentBuffer.size);

    // One period: the distance between this mark and the previous one. The
    // clamps keep the grain's end inside the history and each half inside
    // the grain buffer.
    const int dist = mark - previousMark;
    const int start = previousMark < 0 ? 0 : std::min (previousMark, linearLength - dist);
    const int halfLength = dist < 0 ? 0 : std::min (dist, periodLimit);
    grainHalfLength = halfLength;

    // No period yet (the previous mark lies in the future): the old grain stays,
    // and adding an empty grain changes nothing.
    if (halfLength == 0)
        return;

    const auto L = element_count (halfLength);

    if (lowLatency)
    {
        // Only the newest period is known; repeat it once, with its ends faded
        // into each other so the repetition has no step.
        velk::simd::copy (linearHistory + start, segmentBuffer.data, L);
        crossFadeSegment (halfLength);
        velk::simd::copy (segmentBuffer.data, grainBuffer.data, L);
        velk::simd::copy (segmentBuffer.data, grainBuffer.data + L, L);
    }
    else
    {
        // Two periods centred on the previous mark, ending at this one. A pitch
        // a hair above the lower detection limit can put two marks one sample
        // more than periodLimit apart (the phase is summed in single precision);
        // the previous mark can then lie less than a half grain from the start
        // of the history, so the centre moves up to keep the grain inside it.
        const int centre = std::max (start, halfLength);
        velk::simd::copy (linearHistory + (centre - halfLength), grainBuffer.data, 2 * L);
    }

    velk::simd::apply_hann (grainBuffer.data, 2 * L);
}

void FlexibleTransPitch::GrainBuilder::crossFadeSegment (int length) noexcept
{
    // A one-sample period joins onto itself without a step; the pairs below
    // would start one sample before the segment.
    if (length < 2)
        return;

    int fade = static_cast<int> (std::round (static_cast<float> (length) * fadeFraction));
    if (fade <= 1)
        fade = 2;

    float* segment = segmentBuffer.data;

    // Pairs mirrored about the joint: the innermost pair keeps its values, the
    // outermost (first and last sample) moves almost halfway to the other.
    for (int k = 0; k < fade; ++k)
    {
        const float w = (static_cast<float> (k) * 0.5f) / static_cast<float> (fade);
        const int lower = fade - 1 - k;
        const int upper = length - fade + k;
        const float a = segment[lower];
        const float b = segment[upper];
        segment[lower] = (1.0f - w) * a + w * b;
        segment[upper] = (1.0f - w) * b + w * a;
    }
}

//==============================================================================
FlexibleTransPitch::OverlapAdder::OverlapAdder (int inputLength, int rate, float limitLow, float limitHigh,
                                                float hzLow)
    : detectionHzLow (hzLow),
      ratioLimitLow (limitLow),
      ratioLimitHigh (limitHigh),
      oversampledRate (rate),
      maxOutputLength (maxOutputLengthFor (inputLength, limitHigh)),
      maxPeriod (longestPeriod (rate, hzLow)),
      accumulator (element_count (maxOutputLength + 2 * maxPeriod))
{
}

int FlexibleTransPitch::OverlapAdder::maxOutputLengthFor (int inputLength, float ratioLimitHigh) noexcept
{
    return static_cast<int> (std::ceil (ratioLimitHigh * static_cast<float> (inputLength)));
}

//==============================================================================
FlexibleTransPitch::FlexibleTransPitch (int n, int delay, int rate, float ratioLimitLow, float ratioLimitHigh,
                                        float hzLow, float hzHigh, bool lowLatency)
    : detectionHzLow (hzLow),
      detectionHzHigh (hzHigh),
      inputLength (n),
      analysisDelay (delay),
      oversampledRate (rate),
      maxPeriod (longestPeriod (rate, hzLow)),
      // Normal mode reaches one period before the previous mark; low latency
      // only from the previous mark onwards.
      historyMargin (lowLatency ? maxPeriod : 2 * maxPeriod),
      historyLength (analysisDelay + inputLength + historyMargin),
      lastMark (analysisDelay + historyMargin),
      previousPitch ((hzLow + hzHigh) / 2.0f),
      previousTargetPitch ((hzLow + hzHigh) / 2.0f),
      grainBuilder (lowLatency, maxPeriod),
      overlapAdder (n, rate, ratioLimitLow, ratioLimitHigh, hzLow),
      history (element_count (historyLength)),
      historyLinear (element_count (historyLength)),
      analysisIncrements (element_count (inputLength)),
      synthesisIncrements (element_count (overlapAdder.maxOutputLength))
{
}

int FlexibleTransPitch::process (const float* input, float pitch, float* output) noexcept
{
    // One snapshot per chunk: the message thread may change either ratio at any
    // moment, and the output length and the synthesis positions must agree.
    const float ratio = transRatio.load (std::memory_order_relaxed);
    const float stretch = lengthRatio.load (std::memory_order_relaxed);
    const float carry = lengthCarry;

    const int n = inputLength;
    const auto outputEnd = [stretch, carry] (int inputCount) noexcept
    {
        return static_cast<int> (static_cast<float> (inputCount) * stretch + carry);
    };

    // n x stretch + carry stays below maxOutputLength + 1 exactly, but summed in
    // single precision a carry just below 1 can round it up to that; the
    // buffers that take the output hold maxOutputLength, so the extra sample
    // stays in the carry for a later chunk.
    const float x = static_cast<float> (n) * stretch + carry;
    const int outLen = std::min (static_cast<int> (x), overlapAdder.maxOutputLength);

    history.set_sample (input, element_count (n));
    history.copy_ordered (historyLinear.data);

    const float target = pitch * ratio;
    const float perSample = 1.0f / static_cast<float> (oversampledRate);

    // Both pitches glide linearly from the previous chunk's value across the
    // chunk, in cycles per sample.
    velk::simd::ramp (analysisIncrements.data, previousPitch * perSample,
                      ((pitch - previousPitch) / static_cast<float> (n)) * perSample, element_count (n));
    velk::simd::ramp (synthesisIncrements.data, previousTargetPitch * perSample,
                      ((target - previousTargetPitch) / static_cast<float> (outLen)) * perSample, element_count (outLen));

    float* accumulator = overlapAdder.accumulator.data;
    const int grainOffset = overlapAdder.maxPeriod;

    int j = 0;
    for (int i = 0; i < n; ++i)
    {
        float p = analysisPhase + analysisIncrements[element_count (i)];
        if (analysisPhase < 0.5f && p >= 0.5f)
        {
            const int mark = historyMargin + i;
            grainBuilder.cutGrain (historyLinear.data, historyLength, mark, lastMark);
            p -= 1.0f;
            lastMark = mark;
        }
        analysisPhase = p;

        // The last input sample always ends exactly at outLen.
        for (const int jEnd = i + 1 < n ? outputEnd (i + 1) : outLen; j < jEnd; ++j)
        {
            float q = synthesisPhase + synthesisIncrements[element_count (j)];
            if (synthesisPhase < 0.5f && q >= 0.5f)
            {
                // The grain's centre lands on output position j, delayed by
                // grainOffset so that its first half fits.
                const int L = grainBuilder.grainHalfLength;
                velk::simd::accumulate (grainBuilder.grainBuffer.data, accumulator + (j - L + grainOffset), element_count (2 * L));
                q -= 1.0f;
            }
            synthesisPhase = q;
        }
    }

    previousPitch = pitch;
    previousTargetPitch = target;
    // The next chunk's history is shifted by n samples.
    lastMark -= n;

    // Emit the finished samples and move the unread tail to the front; the
    // freed end starts empty for the grains of the next chunk.
    // A chunk that emits nothing (one-sample chunks at a short length ratio)
    // has no tail to move, and copying a range onto itself is undefined.
    const auto accumulatorLength = overlapAdder.accumulator.size;
    const auto emitted = element_count (outLen);
    if (emitted > 0)
    {
        velk::simd::copy (accumulator, output, emitted);
        std::copy (accumulator + emitted, accumulator + accumulatorLength, accumulator);
        velk::simd::zero (accumulator + (accumulatorLength - emitted), emitted);
    }

    lengthCarry = x - static_cast<float> (outLen);
    return outLen;
}
