#pragma once

#include "shared/velk/container/fixed_array.h"

#include <cstdint>

// Resamples the shifter's output of one chunk (any length) to exactly one chunk
// at the device rate by linear interpolation at evenly spaced positions. This
// undoes the oversampling and scales the spectral envelope by the ratio of the
// two lengths, which is what moves the formants.
//
// The interpolation tables depend only on the two lengths, so they are kept and
// rebuilt only when the source length changes. Built on the message thread;
// process runs on the audio thread and allocates nothing. Threads: after
// construction every field belongs to the audio thread alone.
class FlexibleTimeStretch
{
public:
    explicit FlexibleTimeStretch (int length);

    // Rebuilds sourceIndex, upperWeight and lowerWeight for sourceLength -> destinationLength.
    void setLerp() noexcept;

    // source: n samples; destination: destinationLength samples.
    void process (const float* source, int n, float* destination) noexcept;

    int destinationLength;
    int sourceLength;
    velk::container::fixed_array<float> lowerProducts;
    velk::container::fixed_array<float> upperProducts;
    velk::container::fixed_array<std::int32_t> sourceIndex;
    velk::container::fixed_array<float> upperWeight;
    velk::container::fixed_array<float> lowerWeight;
    velk::container::fixed_array<float> lowerSamples;
    velk::container::fixed_array<float> upperSamples;
};
