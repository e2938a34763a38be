#pragma once

// Small vector layer for the engine and the analyzer: plain loops written so
// the compiler vectorises them. Every function takes its length last, works
// on caller-owned memory, allocates nothing and is safe on the audio thread.

#include <cstddef>
#include <cstdint>

namespace velk::simd
{

void copy (const float* source, float* destination, std::size_t n) noexcept;
void set (float value, float* destination, std::size_t n) noexcept;
void zero (float* destination, std::size_t n) noexcept;

// destination = a + b; accumulate: destination += source
void add (const float* a, const float* b, float* destination, std::size_t n) noexcept;
void accumulate (const float* source, float* destination, std::size_t n) noexcept;

// destination = a - b
void subtract (const float* a, const float* b, float* destination, std::size_t n) noexcept;
// destination = value - source
void subtract_from_constant (const float* source, float value, float* destination, std::size_t n) noexcept;

// destination = a * b; scale: destination *= factor
void multiply (const float* a, const float* b, float* destination, std::size_t n) noexcept;
void scale (float* destination, float factor, std::size_t n) noexcept;

// destination = sqrt(re^2 + im^2)
void magnitude (const float* re, const float* im, float* destination, std::size_t n) noexcept;
// destination = log10(source); 0 gives -inf
void log10 (const float* source, float* destination, std::size_t n) noexcept;
// destination = ceil(source)
void ceil (const float* source, float* destination, std::size_t n) noexcept;

// Sum and dot product accumulated in double, for the accuracy of a long window.
float sum (const float* source, std::size_t n) noexcept;
float dot (const float* a, const float* b, std::size_t n) noexcept;

// Smallest and largest value; for n == 0 both are left unchanged.
void min_max (const float* source, std::size_t n, float& minimum, float& maximum) noexcept;
// Value and index of the first minimum / maximum; for n == 0 both are left unchanged.
void min_index (const float* source, std::size_t n, float& minimum, int& index) noexcept;
void max_index (const float* source, std::size_t n, float& maximum, int& index) noexcept;

// destination = (source - offset) / divisor
void normalise (const float* source, float* destination, float offset, float divisor, std::size_t n) noexcept;

// Infinite and NaN values become 0; finite values are kept.
void zero_non_finite (float* destination, std::size_t n) noexcept;

// Infinite and NaN values become 0; finite values beyond -limit .. limit
// become the nearer end (limit >= 0).
void clamp_finite (float* destination, float limit, std::size_t n) noexcept;

// Values below `level` become `level` / values above `level` become `level`.
void floor_at (float* destination, float level, std::size_t n) noexcept;
void ceiling_at (float* destination, float level, std::size_t n) noexcept;

// destination[k] = source[n - 1 - k]; source and destination must not overlap.
void reverse (const float* source, float* destination, std::size_t n) noexcept;

// Conversions truncating toward zero; the byte form saturates to 0..255.
void to_bytes_truncated (const float* source, std::uint8_t* destination, std::size_t n) noexcept;
void to_ints_truncated (const float* source, std::int32_t* destination, std::size_t n) noexcept;
void to_floats (const std::int32_t* source, float* destination, std::size_t n) noexcept;

void bitwise_xor (const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* destination, std::size_t n) noexcept;
void bitwise_and (const std::uint8_t* source, std::uint8_t* destination, std::size_t n) noexcept;

// destination[k] = offset + slope * k
void ramp (float* destination, float offset, float slope, std::size_t n) noexcept;

// Symmetric windows applied in place, w over k = 0 .. n - 1:
//   Hamming 0.54 - 0.46 cos(2 pi k / (n - 1)),  Hann 0.5 - 0.5 cos(2 pi k / (n - 1)).
// Fewer than three samples are left as they are.
void apply_hamming (float* destination, std::size_t n) noexcept;
void apply_hann (float* destination, std::size_t n) noexcept;

// Two-times up-sampling by zero insertion: destination[2k] = source[k],
// destination[2k + 1] = 0; destination holds 2n samples.
void upsample_by_two (const float* source, float* destination, std::size_t n) noexcept;

// One second-order IIR section in transposed direct form II. The taps are
// given unnormalised (b0, b1, b2, a0, a1, a2) and divided by a0 here. The delay
// line starts at zero and carries over from one call to the next.
class biquad
{
public:
    biquad (float b0, float b1, float b2, float a0, float a1, float a2) noexcept;

    void process (float* samples, std::size_t n) noexcept;

private:
    float b0, b1, b2, a1, a2;
    float z1 = 0.0f, z2 = 0.0f;
};

} // namespace velk::simd
