#include "engine/FlexibleVoiceTransformer.h"

#include "engine/Config.h"
#include "shared/velk/simd/vector.h"

#include <algorithm>
#include <cmath>
#include <limits>

using velk::container::element_count;

int octaveCount (double sampleRate) noexcept
{
    // A rate no integer holds (or no number) is a multiple of neither base.
    if (! (sampleRate >= 1.0 && sampleRate < 0x1p62))
        return 0;

    const auto r = static_cast<long long> (sampleRate);
    long long base = 0;
    if (r > 0 && r % 44100 == 0)
        base = 44100;
    else if (r > 0 && r % 48000 == 0)
        base = 48000;
    if (base == 0)
        return 0;

    int count = 0;
    for (auto q = r / base; q >= 2; q /= 2)
        ++count;
    return count;
}

int analyzerOrder (double sampleRate) noexcept { return std::min (11 + octaveCount (sampleRate), 14); }

namespace
{
// The shifter works on oversampled chunks at the oversampled rate.
int shifterInputLength (const VoiceTransformerConfiguration& c) noexcept { return c.chunkSize << c.oversamplingExponent; }
int oversampledRate (const VoiceTransformerConfiguration& c) noexcept
{
    return static_cast<int> (c.sampleRate) << c.oversamplingExponent;
}

int preRoll (const VoiceTransformerConfiguration& c) noexcept
{
    // Normal mode analyses half a detector window behind the newest input,
    // where the detected pitch belongs; low latency analyses at the newest input.
    return c.lowLatency ? 0 : (1 << c.windowOrder) * (1 << c.oversamplingExponent) / 2;
}

// Whether every length the transformer derives from `c` fits in an int and
// within kMaxBufferLength; worked out in double so that nothing can overflow
// on the way.
bool buildable (const VoiceTransformerConfiguration& c) noexcept
{
    // The stages take the rate as the single-precision value truncated to an int.
    const double factor = static_cast<double> (1 << c.oversamplingExponent);
    const double rate = factor * std::floor (static_cast<double> (c.sampleRate));
    if (rate > static_cast<double> (std::numeric_limits<int>::max()))
        return false;

    // The shifter's accumulator and history are the longest buffers: the
    // largest output (or one input chunk plus the analysis delay) and two
    // longest periods, with a sample to spare for each rounding.
    const double period = std::ceil (rate / static_cast<double> (c.detectionHzLow)) + 1.0;
    const double chunk = static_cast<double> (c.chunkSize) * factor;
    const double delay = static_cast<double> (1 << c.windowOrder) * factor / 2.0;
    const double longest = 2.0 * chunk + delay + 2.0 * period + 1.0;
    return longest <= static_cast<double> (VoiceTransformerConfiguration::kMaxBufferLength);
}
} // namespace

float VoiceTransformerConfiguration::highestDetectionHz (double oversampledRate) noexcept
{
    const double largestTransposition = static_cast<double> (FlexibleVoiceTransformer::kPitchRatioRange.maximum)
                                        / static_cast<double> (FlexibleVoiceTransformer::kFormantRatioRange.minimum);
    return static_cast<float> (oversampledRate * kHighestPhaseStep / largestTransposition);
}

std::optional<VoiceTransformerConfiguration> VoiceTransformerConfiguration::derive (const VoiceTransformerInputs& inputs) noexcept
{
    // No number, or a rate the float and int forms of the rate cannot hold,
    // or a block that holds no chunk: nothing to build.
    if (! (inputs.sampleRate >= 1.0 && inputs.sampleRate <= static_cast<double> (std::numeric_limits<int>::max()))
        || inputs.blockSize < 1)
        return std::nullopt;

    const int quality = std::clamp (inputs.quality, Config::kQuality.minValue, Config::kQuality.maxValue);

    VoiceTransformerConfiguration c;
    const int octaves = octaveCount (inputs.sampleRate);

    // Quality 4 always oversamples 16 times; the others trade the factor against the device rate.
    c.oversamplingExponent = quality == 4 ? 4 : std::clamp (quality - octaves, 0, 4);
    c.sampleRate = static_cast<float> (inputs.sampleRate);

    // The shifter's rate as the stages take it (the single-precision rate
    // truncated, times the factor), in double so that nothing overflows
    // before buildable() checks it.
    const double shifterRate = std::floor (static_cast<double> (c.sampleRate)) * static_cast<double> (1 << c.oversamplingExponent);
    const float highest = highestDetectionHz (shifterRate);
    if (! (highest >= kLowestDetectionHz))
        return std::nullopt;

    // Written so that no number (NaN) fails the comparison and takes the limit.
    const float low = inputs.detectionHzLow >= kLowestDetectionHz ? std::min (inputs.detectionHzLow, highest) : kLowestDetectionHz;
    const float high = inputs.detectionHzHigh >= low ? std::min (inputs.detectionHzHigh, highest) : low;

    c.lowLatency = inputs.lowLatency;

    if (quality == Config::kQuality.maxValue)
    {
        c.chunkSize = 16;
    }
    else
    {
        // Higher qualities and lower rates take shorter chunks, so the detector
        // and the shifter follow the voice more closely.
        const int threshold = 1 << (3 + Config::kQuality.maxValue - quality + octaves);
        int k = inputs.blockSize;
        while (k % 2 == 0 && k / 2 >= threshold)
            k /= 2;
        c.chunkSize = k;
    }

    c.windowOrder = std::min (octaves + 10, 14);
    c.fftOrder = std::min (c.windowOrder + 2, 14);
    c.detectionHzLow = low;
    c.detectionHzHigh = high;
    c.formantRatio = Config::positionToRatio (inputs.formant);
    c.pitchRatio = Config::positionToRatio (inputs.pitch);

    if (! buildable (c))
        return std::nullopt;
    return c;
}

FlexibleVoiceTransformer::FlexibleVoiceTransformer (const VoiceTransformerConfiguration& c)
    : lowLatency (c.lowLatency),
      windowOrder (c.windowOrder),
      fftOrder (c.fftOrder),
      oversamplingExponent (c.oversamplingExponent),
      windowSize (1 << c.windowOrder),
      oversamplingFactor (1 << c.oversamplingExponent),
      chunkSize (c.chunkSize),
      sampleRate (c.sampleRate),
      detectionHzLow (c.detectionHzLow),
      detectionHzHigh (c.detectionHzHigh),
      pitchRatio (c.pitchRatio),
      formantRatio (c.formantRatio),
      currentPitch ((c.detectionHzLow + c.detectionHzHigh) * 0.5f),
      chunkBuffer (element_count (chunkSize)),
      oversampledBuffer (element_count (shifterInputLength (c))),
      shiftedBuffer (element_count (FlexibleTransPitch::OverlapAdder::maxOutputLengthFor (shifterInputLength (c), pitchRatioRange.maximum))),
      timeStretch (chunkSize),
      transPitch (shifterInputLength (c),
                  preRoll (c),
                  oversampledRate (c),
                  formantRatioRange.minimum,
                  pitchRatioRange.maximum,
                  detectionHzLow,
                  detectionHzHigh,
                  lowLatency),
      pitchDetector (windowOrder,
                     fftOrder,
                     static_cast<int> (sampleRate),
                     detectionHzLow,
                     detectionHzHigh,
                     (detectionHzLow + detectionHzHigh) * 0.5f),
      oversampler (chunkSize, oversamplingExponent, sampleRate)
{
    transPitch.transRatio.store (pitchRatio / formantRatio, std::memory_order_relaxed);
    transPitch.lengthRatio.store (formantRatio, std::memory_order_relaxed);
}

void FlexibleVoiceTransformer::setRatios (float pitch, float formant) noexcept
{
    if (pitch == pitchRatio && formant == formantRatio)
        return;

    pitchRatio = pitch;
    formantRatio = formant;
    transPitch.transRatio.store (pitch / formant, std::memory_order_relaxed);
    transPitch.lengthRatio.store (formant, std::memory_order_relaxed);
}

void FlexibleVoiceTransformer::processChunk (float* samples) noexcept
{
    const auto c = static_cast<std::size_t> (chunkSize);
    velk::simd::copy (samples, chunkBuffer.data, c);

    const float pitch = pitchDetector.process (chunkBuffer.data, chunkSize);
    currentPitch.store (pitch, std::memory_order_relaxed);

    oversampler.process (chunkBuffer.data, oversampledBuffer.data);
    const int shiftedLength = transPitch.process (oversampledBuffer.data, pitch, shiftedBuffer.data);
    timeStretch.process (shiftedBuffer.data, shiftedLength, chunkBuffer.data);

    velk::simd::copy (chunkBuffer.data, samples, c);
}
