#include "engine/FlexibleVoiceTransformer.h"

#include "engine/Config.h"
#include "shared/velk/simd/vector.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

int octaveCount (double sampleRate) noexcept
{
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
// std::clamp passes NaN through; a setting that is no number takes the lower end.
template <typename T>
T clampSetting (T value, T lowest, T highest) noexcept
{
    if constexpr (std::is_floating_point_v<T>)
        if (std::isnan (value))
            return lowest;
    return std::clamp (value, lowest, highest);
}
} // namespace

VoiceTransformerConfiguration VoiceTransformerConfiguration::derive (const VoiceTransformerInputs& inputs) noexcept
{
    // Settings normally come from the Config window's ranges; a loaded state can
    // hold anything, and outside these ranges the chunk threshold goes negative
    // and a lower limit of 0 has no finite period, so derive from clamped values.
    const int quality = clampSetting (inputs.quality, Config::kQuality.minValue, Config::kQuality.maxValue);
    const float low = clampSetting (inputs.detectionHzLow, Config::kDetectionHzLow.minValue, Config::kDetectionHzLow.maxValue);
    const float high = clampSetting (inputs.detectionHzHigh, Config::kDetectionHzHigh.minValue, Config::kDetectionHzHigh.maxValue);

    VoiceTransformerConfiguration c;
    const int octaves = octaveCount (inputs.sampleRate);

    // Quality 4 always oversamples 16 times; the others trade the factor against the device rate.
    c.oversamplingExponent = quality == 4 ? 4 : std::clamp (quality - octaves, 0, 4);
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
    c.detectionHzHigh = std::max (high, low);
    c.formantRatio = Config::positionToRatio (inputs.formant);
    c.pitchRatio = Config::positionToRatio (inputs.pitch);
    c.sampleRate = static_cast<float> (inputs.sampleRate);
    return c;
}

FlexibleVoiceTransformer::FlexibleVoiceTransformer (const VoiceTransformerInputs& inputs)
    : FlexibleVoiceTransformer (VoiceTransformerConfiguration::derive (inputs))
{
}

namespace
{
int preRoll (const VoiceTransformerConfiguration& c)
{
    // Normal mode analyses half a detector window behind the newest input,
    // where the detected pitch belongs; low latency analyses at the newest input.
    return c.lowLatency ? 0 : (1 << c.windowOrder) * (1 << c.oversamplingExponent) / 2;
}
} // namespace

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
      chunkBuffer (static_cast<std::size_t> (std::max (c.chunkSize, 0))),
      oversampledBuffer (chunkBuffer.size * static_cast<std::size_t> (oversamplingFactor)),
      shiftedBuffer (2 * oversampledBuffer.size),
      timeStretch (chunkSize),
      transPitch (chunkSize * oversamplingFactor,
                  preRoll (c),
                  oversamplingFactor * static_cast<int> (sampleRate),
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
