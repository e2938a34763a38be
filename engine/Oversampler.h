#pragma once

#include "shared/velk/container/fixed_array.h"
#include "shared/velk/simd/vector.h"

#include <array>
#include <memory>
#include <vector>

// One doubling of the rate: zero insertion followed by a second-order low-pass
// at the Nyquist frequency of the device rate, which removes the image that the
// zero insertion mirrors above it.
class OversamplerStage
{
public:
    // stageIndex j raises the rate to 2^(j + 1) x sampleRate.
    OversamplerStage (int stageIndex, float sampleRate);

    float rate;

    // b0, b1, b2, a0, a1, a2 as designed, not divided by a0.
    std::array<float, 6> taps;

    velk::simd::biquad filter;
};

// Raises a chunk from the device rate to 2^oversamplingExponent times that rate
// by a cascade of OversamplerStage doublings. Built with the voice transformer
// on the message thread; process runs on the audio thread and allocates nothing.
// Threads: after construction every field, filter state included, belongs to
// the audio thread alone.
class Oversampler
{
public:
    Oversampler (int chunkSize, int oversamplingExponent, float sampleRate);

    // input: chunkSize samples at the device rate (left unchanged);
    // output: chunkSize x oversamplingFactor samples at the raised rate.
    void process (const float* input, float* output) noexcept;

    int chunkSize;
    int oversamplingExponent;
    int oversamplingFactor;
    float sampleRate;
    velk::container::fixed_array<float> workBuffer;
    std::vector<std::unique_ptr<OversamplerStage>> stages;
};
