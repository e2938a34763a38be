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
    // Through an integer conversion rather than std::ceil, which the baseline
    // instruction set can only reach through a library call per element.
    // Magnitudes from 2^23 up are whole numbers already (and NaN stays NaN).
    constexpr float whole = 8388608.0f;
    for (std::size_t i = 0; i < n; ++i)
    {
        const float x = source[i];
        float c = x > -whole ? x : -whole;
        c = c < whole ? c : whole;
        const float truncated = static_cast<float> (static_cast<std::int32_t> (c));
        const float raised = truncated + (truncated < c ? 1.0f : 0.0f);
        destination[i] = (x > -whole && x < whole) ? raised : x;
    }
}

namespace
{
// Double-precision sums over independent lanes, so that the compiler can keep
// several in flight; a window of thousands of samples stays accurate.
template <typename Term>
float laneSum (std::size_t n, Term term) noexcept
{
    constexpr std::size_t lanes = 8;
    double partial[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t l = 0; l < lanes; ++l)
            partial[l] += term (i + l);
    double total = 0.0;
    for (; i < n; ++i)
        total += term (i);
    for (double p : partial)
        total += p;
    return static_cast<float> (total);
}
} // namespace

float sum (const float* source, std::size_t n) noexcept
{
    return laneSum (n, [source] (std::size_t i) { return static_cast<double> (source[i]); });
}

float dot (const float* a, const float* b, std::size_t n) noexcept
{
    return laneSum (n, [a, b] (std::size_t i) { return static_cast<double> (a[i]) * static_cast<double> (b[i]); });
}

void min_max (const float* source, std::size_t n, float& minimum, float& maximum) noexcept
{
    if (n == 0)
        return;
    float lo = source[0], hi = source[0];
    for (std::size_t i = 1; i < n; ++i)
    {
        lo = source[i] < lo ? source[i] : lo;
        hi = source[i] > hi ? source[i] : hi;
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

void zero_non_finite (float* destination, std::size_t n) noexcept
{
    // x - x is 0 for every finite x and NaN for infinities and NaN, and NaN
    // compares false: one subtraction and a select per lane.
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = destination[i] - destination[i] == 0.0f ? destination[i] : 0.0f;
}

void clamp_finite (float* destination, float limit, std::size_t n) noexcept
{
    // The comparisons pass NaN through, and the subtraction test of
    // zero_non_finite then turns it and the infinities into 0: two selects
    // and one subtraction per lane.
    for (std::size_t i = 0; i < n; ++i)
    {
        const float x = destination[i];
        const float clamped = x > limit ? limit : (x < -limit ? -limit : x);
        destination[i] = x - x == 0.0f ? clamped : 0.0f;
    }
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
        // Clamp first (NaN becomes 0), then the conversion truncates toward zero.
        float v = source[i] > 0.0f ? source[i] : 0.0f;
        v = v < 255.0f ? v : 255.0f;
        destination[i] = static_cast<std::uint8_t> (static_cast<std::int32_t> (v));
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
    // cos(k step) by the Chebyshev recurrence in double precision: grains are
    // windowed on the audio thread, and one library cosine per sample costs
    // more than the rest of the grain work. The recurrence's drift stays far
    // below float resolution at every window length used here.
    const double step = 2.0 * 3.14159265358979323846 / static_cast<double> (n - 1);
    const double twiceCosStep = 2.0 * std::cos (step);
    double previous = std::cos (-step), current = 1.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        destination[i] *= static_cast<float> (a - b * current);
        const double next = twiceCosStep * current - previous;
        previous = current;
        current = next;
    }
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
