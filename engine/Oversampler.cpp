#include "engine/Oversampler.h"

#include <cmath>
#include <cstddef>

namespace
{
// Low-pass biquad (Q = 1/sqrt(2), maximally flat) whose cut-off is the device
// Nyquist frequency seen at the stage's output rate. Kept in single precision.
std::array<float, 6> designLowPass (float sampleRate, float rate)
{
    const float w0 = (sampleRate * 0.5f * 6.2831855f) / rate;
    const float c = std::cos (w0);
    const float s = std::sin (w0);
    const float alpha = s / 1.4142135f;

    const float b0 = (1.0f - c) * 0.5f;
    const float b1 = 1.0f - c;
    const float b2 = (1.0f - c) * 0.5f;
    const float a0 = 1.0f + alpha;
    const float a1 = -2.0f * c;
    const float a2 = 1.0f - alpha;
    return { b0, b1, b2, a0, a1, a2 };
}
} // namespace

OversamplerStage::OversamplerStage (int stageIndex, float sampleRate)
    : rate (static_cast<float> (2 << stageIndex) * sampleRate),
      taps (designLowPass (sampleRate, rate)),
      filter (taps[0], taps[1], taps[2], taps[3], taps[4], taps[5])
{
}

Oversampler::Oversampler (int chunkSize_, int oversamplingExponent_, float sampleRate_)
    : chunkSize (chunkSize_),
      oversamplingExponent (oversamplingExponent_),
      oversamplingFactor (1 << oversamplingExponent_),
      sampleRate (sampleRate_),
      workBuffer (static_cast<std::size_t> (chunkSize_) * static_cast<std::size_t> (1 << oversamplingExponent_))
{
    stages.reserve (static_cast<std::size_t> (oversamplingExponent));
    for (int j = 0; j < oversamplingExponent; ++j)
        stages.push_back (std::make_unique<OversamplerStage> (j, sampleRate));
}

void Oversampler::process (const float* input, float* output) noexcept
{
    const auto inputLength = static_cast<std::size_t> (chunkSize);

    if (oversamplingFactor == 1)
    {
        velk::simd::copy (input, output, inputLength);
        return;
    }

    velk::simd::copy (input, workBuffer.data, inputLength);

    // Each stage doubles the chunk in place and filters it with its own delay
    // line, which carries over to the same stage of the next chunk.
    auto length = inputLength;
    for (auto& stage : stages)
    {
        velk::simd::upsample_by_two (workBuffer.data, workBuffer.data, length);
        length *= 2;
        stage->filter.process (workBuffer.data, length);
    }

    // Every zero insertion halved the level; restore it in one step.
    velk::simd::scale (workBuffer.data, static_cast<float> (oversamplingFactor), length);
    velk::simd::copy (workBuffer.data, output, length);
}
