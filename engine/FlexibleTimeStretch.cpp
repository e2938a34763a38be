#include "engine/FlexibleTimeStretch.h"

#include "shared/velk/simd/vector.h"

#include <cstddef>

using velk::container::element_count;

FlexibleTimeStretch::FlexibleTimeStretch (int length)
    : destinationLength (length),
      sourceLength (length),
      lowerProducts (element_count (length)),
      upperProducts (element_count (length)),
      sourceIndex (element_count (length)),
      upperWeight (element_count (length)),
      lowerWeight (element_count (length)),
      lowerSamples (element_count (length)),
      upperSamples (element_count (length))
{
    setLerp();
}

void FlexibleTimeStretch::setLerp() noexcept
{
    const auto count = element_count (destinationLength);
    if (count == 0)
        return;

    // Source position of output sample k is k x step; split it into the index
    // of the lower neighbour and the fractional weight of the upper one.
    const float step = static_cast<float> (sourceLength) / static_cast<float> (destinationLength);
    velk::simd::ramp (upperWeight.data, 0.0f, step, count);
    velk::simd::to_ints_truncated (upperWeight.data, sourceIndex.data, count);
    velk::simd::to_floats (sourceIndex.data, lowerProducts.data, count);
    velk::simd::subtract (upperWeight.data, lowerProducts.data, upperWeight.data, count);
    velk::simd::subtract_from_constant (upperWeight.data, 1.0f, lowerWeight.data, count);

    // A source of fewer than two samples has no pair to interpolate between;
    // process handles it without the tables.
    if (sourceLength < 2)
        return;

    // Positions at or past the last source sample would read one beyond it:
    // make them yield exactly the last sample. Positions rise along the table,
    // so only a tail can need this.
    const int last = sourceLength - 1;
    for (auto k = static_cast<std::ptrdiff_t> (count) - 1; k >= 0 && sourceIndex[static_cast<std::size_t> (k)] >= last; --k)
    {
        const auto i = static_cast<std::size_t> (k);
        sourceIndex[i] = last - 1;
        lowerWeight[i] = 0.0f;
        upperWeight[i] = 1.0f;
    }
}

void FlexibleTimeStretch::process (const float* source, int n, float* destination) noexcept
{
    if (n != sourceLength)
    {
        sourceLength = n;
        setLerp();
    }

    const auto count = element_count (destinationLength);

    if (sourceLength == destinationLength)
    {
        velk::simd::copy (source, destination, count);
        return;
    }

    if (sourceLength < 2)
    {
        // Nothing to interpolate: hold the single sample, or give silence for none.
        velk::simd::set (sourceLength == 1 ? source[0] : 0.0f, destination, count);
        return;
    }

    for (std::size_t k = 0; k < count; ++k)
    {
        const auto i = static_cast<std::size_t> (sourceIndex[k]);
        lowerSamples[k] = source[i];
        upperSamples[k] = source[i + 1];
    }

    velk::simd::multiply (lowerSamples.data, lowerWeight.data, lowerProducts.data, count);
    velk::simd::multiply (upperSamples.data, upperWeight.data, upperProducts.data, count);
    velk::simd::add (lowerProducts.data, upperProducts.data, destination, count);
}
