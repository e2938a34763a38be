#include "shared/velk/simd/vector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::simd
{

void copy (const float* source, float* destination, std::size_t n) noexcept
{
    if (n != 0 && source != destination)
        std::copy_n (source, n, destination);
}

void set (float value, float* destination, std::size_t n) noexcept { std::fill_n (destination, n, value); }

void zero (float* destination, std::size_t n) noexcept { std::fill_n (destination, n, 0.0f); }

void add (const float* a, const float* b, float* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = a[i] + b[i];
}

void accumulate (const float* source, float* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] += source[i];
}

void subtract (const float* a, const float* b, float* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = a[i] - b[i];
}

void subtract_from_constant (const float* source, float value, float* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = value - source[i];
}

void multiply (const float* a, const float* b, float* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = a[i] * b[i];
}

void scale (float* destination, float factor, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] *= factor;
}

void magnitude (const float* re, const float* im, float* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = std::sqrt (re[i] * re[i] + im[i] * im[i]);
}

void log10 (const float* source, float* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = std::log10 (source[i]);
}

void ceil (const float* source, float* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = std::ceil (source[i]);
}

float sum (const float* source, std::size_t n) noexcept
{
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        total += source[i];
    return static_cast<float> (total);
}

float dot (const float* a, const float* b, std::size_t n) noexcept
{
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        total += static_cast<double> (a[i]) * b[i];
    return static_cast<float> (total);
}

void min_max (const float* source, std::size_t n, float& minimum, float& maximum) noexcept
{
    if (n == 0)
        return;
    float lo = source[0], hi = source[0];
    for (std::size_t i = 1; i < n; ++i)
    {
        lo = std::min (lo, source[i]);
        hi = std::max (hi, source[i]);
    }
    minimum = lo;
    maximum = hi;
}

void min_index (const float* source, std::size_t n, float& minimum, int& index) noexcept
{
    if (n == 0)
        return;
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (source[i] < source[best])
            best = i;
    minimum = source[best];
    index = static_cast<int> (best);
}

void max_index (const float* source, std::size_t n, float& maximum, int& index) noexcept
{
    if (n == 0)
        return;
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (source[i] > source[best])
            best = i;
    maximum = source[best];
    index = static_cast<int> (best);
}

void normalise (const float* source, float* destination, float offset, float divisor, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = (source[i] - offset) / divisor;
}

void floor_at (float* destination, float level, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = destination[i] < level ? level : destination[i];
}

void ceiling_at (float* destination, float level, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = destination[i] > level ? level : destination[i];
}

void reverse (const float* source, float* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = source[n - 1 - i];
}

void to_bytes_truncated (const float* source, std::uint8_t* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
    {
        const float v = std::trunc (source[i]);
        destination[i] = v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<std::uint8_t> (v));
    }
}

void to_ints_truncated (const float* source, std::int32_t* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = static_cast<std::int32_t> (source[i]);
}

void to_floats (const std::int32_t* source, float* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = static_cast<float> (source[i]);
}

void bitwise_xor (const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = static_cast<std::uint8_t> (a[i] ^ b[i]);
}

void bitwise_and (const std::uint8_t* source, std::uint8_t* destination, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = static_cast<std::uint8_t> (destination[i] & source[i]);
}

void ramp (float* destination, float offset, float slope, std::size_t n) noexcept
{
    // Each value is computed from its index, so no error accumulates along the ramp.
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = static_cast<float> (static_cast<double> (offset) + static_cast<double> (slope) * static_cast<double> (i));
}

namespace
{
void applyRaisedCosine (float* destination, std::size_t n, double a, double b) noexcept
{
    if (n < 3)
        return;
    const double step = 2.0 * 3.14159265358979323846 / static_cast<double> (n - 1);
    for (std::size_t i = 0; i < n; ++i)
        destination[i] *= static_cast<float> (a - b * std::cos (step * static_cast<double> (i)));
}
} // namespace

void apply_hamming (float* destination, std::size_t n) noexcept { applyRaisedCosine (destination, n, 0.54, 0.46); }

void apply_hann (float* destination, std::size_t n) noexcept { applyRaisedCosine (destination, n, 0.5, 0.5); }

void upsample_by_two (const float* source, float* destination, std::size_t n) noexcept
{
    // Backwards, so that source may be the front half of destination.
    for (std::size_t i = n; i-- > 0;)
    {
        destination[2 * i + 1] = 0.0f;
        destination[2 * i] = source[i];
    }
}

biquad::biquad (float tb0, float tb1, float tb2, float ta0, float ta1, float ta2) noexcept
    : b0 (tb0 / ta0), b1 (tb1 / ta0), b2 (tb2 / ta0), a1 (ta1 / ta0), a2 (ta2 / ta0)
{
}

void biquad::process (float* samples, std::size_t n) noexcept
{
    float s1 = z1, s2 = z2;
    for (std::size_t i = 0; i < n; ++i)
    {
        const float x = samples[i];
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        samples[i] = y;
    }
    z1 = s1;
    z2 = s2;
}

} // namespace velk::simd
