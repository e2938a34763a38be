/*
 * Checks the elementwise and reduction functions of velk::simd against hand-worked values:
 * clamping, rounding, logarithms, windows, conversions, extreme searches, long sums and ramps, and
 * a biquad filter. Each table case runs its function on a copy of its input and compares the
 * result element by element. The biquad is compared with a double-precision direct-form reference
 * over a signal split across several calls.
 */
#include "shared/velk/simd/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace vs = velk::simd;

TEST (VectorTest, ElementwiseFunctions)
{
    using Floats = std::vector<float>;
    struct Case
    {
        const char* name;
        Floats input;
        std::function<void (Floats&)> apply; // works on a copy of input
        Floats expected;
    };

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values traced by hand: normalise gives (x - 1) / 4, so 3 becomes 0.5; the window cases match
    // the symmetric forms over N - 1 intervals, so the Hamming weight at 1 of 5 is 0.54 -
    // 0.46·cos(π/2) = 0.54, twice that is 1.08, and at 1 of 4 it is 0.54 + 0.23 = 0.77.
    const Case cases[] = {
        { "clamp_finite bounds the magnitude and zeroes what is not finite", { -inf, -5.0f, -2.0f, 0.5f, 2.0f, 5.0f, inf, nan, -1.0f }, [] (Floats& v) { vs::clamp_finite (v.data(), 2.0f, v.size()); }, { 0.0f, -2.0f, -2.0f, 0.5f, 2.0f, 2.0f, 0.0f, 0.0f, -1.0f } },
        { "floor_at raises values below the level only", { -2.0f, 0.04f, 0.05f, 0.5f }, [] (Floats& v) { vs::floor_at (v.data(), 0.05f, v.size()); }, { 0.05f, 0.05f, 0.05f, 0.5f } },
        { "ceiling_at lowers values above the level only", { -2.0f, 1.0f, 1.5f, 3.0f }, [] (Floats& v) { vs::ceiling_at (v.data(), 1.0f, v.size()); }, { -2.0f, 1.0f, 1.0f, 1.0f } },
        { "ceil rounds up", { -1.5f, -0.2f, 0.0f, 0.2f, 1.0f }, [] (Floats& v) { vs::ceil (v.data(), v.data(), v.size()); }, { -1.0f, -0.0f, 0.0f, 1.0f, 1.0f } },
        { "log10 of zero is minus infinity", { 0.0f, 1.0f, 100.0f }, [] (Floats& v) { vs::log10 (v.data(), v.data(), v.size()); }, { -inf, 0.0f, 2.0f } },
        { "reverse", { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f }, [] (Floats& v) { const auto s = v; vs::reverse (s.data(), v.data(), v.size()); }, { 5.0f, 4.0f, 3.0f, 2.0f, 1.0f } },
        { "normalise subtracts then divides", { 1.0f, 3.0f, 5.0f }, [] (Floats& v) { vs::normalise (v.data(), v.data(), 1.0f, 4.0f, v.size()); }, { 0.0f, 0.5f, 1.0f } },
        { "subtract_from_constant", { 0.25f, 1.0f, 2.0f }, [] (Floats& v) { vs::subtract_from_constant (v.data(), 1.0f, v.data(), v.size()); }, { 0.75f, 0.0f, -1.0f } },
        { "magnitude", { 3.0f, -5.0f }, [] (Floats& v) { const Floats im { 4.0f, 12.0f }; vs::magnitude (v.data(), im.data(), v.data(), v.size()); }, { 5.0f, 13.0f } },
        { "upsample_by_two out of place", { 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f }, [] (Floats& v) { const Floats s { 7.0f, 8.0f, 9.0f }; vs::upsample_by_two (s.data(), v.data(), 3); }, { 7.0f, 0.0f, 8.0f, 0.0f, 9.0f, 0.0f } },
        { "upsample_by_two in place", { 1.0f, 2.0f, 3.0f, 4.0f, -1.0f, -1.0f, -1.0f, -1.0f }, [] (Floats& v) { vs::upsample_by_two (v.data(), v.data(), 4); }, { 1.0f, 0.0f, 2.0f, 0.0f, 3.0f, 0.0f, 4.0f, 0.0f } },
        { "hamming leaves fewer than three samples", { 2.0f, 3.0f }, [] (Floats& v) { vs::apply_hamming (v.data(), v.size()); }, { 2.0f, 3.0f } },
        { "hann leaves fewer than three samples", { 2.0f }, [] (Floats& v) { vs::apply_hann (v.data(), v.size()); }, { 2.0f } },
        { "hamming of 5: ends 0.08, middle 1", Floats (5, 2.0f), [] (Floats& v) { vs::apply_hamming (v.data(), v.size()); }, { 0.16f, 1.08f, 2.0f, 1.08f, 0.16f } },
        { "hann of 5: ends 0, middle 1", Floats (5, 2.0f), [] (Floats& v) { vs::apply_hann (v.data(), v.size()); }, { 0.0f, 1.0f, 2.0f, 1.0f, 0.0f } },
        { "hamming of 4 is symmetric", Floats (4, 1.0f), [] (Floats& v) { vs::apply_hamming (v.data(), v.size()); }, { 0.08f, 0.77f, 0.77f, 0.08f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto v = c.input;
        c.apply (v);
        ASSERT_EQ (v.size(), c.expected.size());
        for (std::size_t i = 0; i < v.size(); ++i)
        {
            // Infinite expectations are compared exactly, since the difference of two infinities
            // is NaN and EXPECT_NEAR would fail; the -0.0 from ceil passes the near check against
            // either zero.
            if (std::isinf (c.expected[i]))
                EXPECT_EQ (v[i], c.expected[i]) << "element " << i;
            else
                EXPECT_NEAR (v[i], c.expected[i], 1.0e-6f) << "element " << i;
        }
    }
}

TEST (VectorTest, MinAndMaxIndexFindTheFirstOccurrence)
{
    // 1 appears at indices 1, 3 and 8 and 9 at 5 and 7, so the expected indices 1 and 5 show that
    // the first occurrence wins.
    const std::vector<float> v { 3.0f, 1.0f, 4.0f, 1.0f, 5.0f, 9.0f, 2.0f, 9.0f, 1.0f };
    float value = 0.0f;
    int index = -1;

    vs::min_index (v.data(), v.size(), value, index);
    EXPECT_EQ (value, 1.0f);
    EXPECT_EQ (index, 1);

    vs::max_index (v.data(), v.size(), value, index);
    EXPECT_EQ (value, 9.0f);
    EXPECT_EQ (index, 5);

    // A range of one element, and an empty range that leaves the outputs alone.
    vs::min_index (v.data() + 4, 1, value, index);
    // The index counts from the pointer passed, so the single element at v[4] reports index 0.
    EXPECT_EQ (value, 5.0f);
    EXPECT_EQ (index, 0);
    // Sentinels set before the empty calls, so any write to the outputs would show.
    value = -7.0f;
    index = 42;
    vs::max_index (v.data(), 0, value, index);
    vs::min_index (v.data(), 0, value, index);
    EXPECT_EQ (value, -7.0f);
    EXPECT_EQ (index, 42);

    float lo = 0.0f, hi = 0.0f;
    vs::min_max (v.data(), v.size(), lo, hi);
    EXPECT_EQ (lo, 1.0f);
    EXPECT_EQ (hi, 9.0f);
}

TEST (VectorTest, ConversionsTruncateAndSaturate)
{
    // Values around the edges of both conversions: negatives, fractions just below and above whole
    // numbers, and values at and past 255.
    const std::vector<float> source { -3.7f, -0.5f, 0.0f, 0.99f, 1.5f, 254.9f, 255.0f, 255.5f, 1000.0f };

    std::vector<std::uint8_t> bytes (source.size());
    vs::to_bytes_truncated (source.data(), bytes.data(), source.size());
    // Truncation goes toward zero and then saturates to 0..255: -3.7 becomes 0, 254.9 becomes 254,
    // and 255.5 and 1000 become 255.
    EXPECT_EQ (bytes, (std::vector<std::uint8_t> { 0, 0, 0, 0, 1, 254, 255, 255, 255 }));

    std::vector<std::int32_t> ints (source.size());
    vs::to_ints_truncated (source.data(), ints.data(), source.size());
    // The int conversion also truncates toward zero, so -3.7 gives -3 and -0.5 gives 0, and 1000
    // is kept.
    EXPECT_EQ (ints, (std::vector<std::int32_t> { -3, 0, 0, 0, 1, 254, 255, 255, 1000 }));

    std::vector<float> back (ints.size());
    vs::to_floats (ints.data(), back.data(), ints.size());
    EXPECT_EQ (back, (std::vector<float> { -3.0f, 0.0f, 0.0f, 0.0f, 1.0f, 254.0f, 255.0f, 255.0f, 1000.0f }));

    const std::vector<std::uint8_t> a { 0, 1, 1, 0 }, b { 0, 0, 1, 1 };
    std::vector<std::uint8_t> out (4);
    vs::bitwise_xor (a.data(), b.data(), out.data(), 4);
    EXPECT_EQ (out, (std::vector<std::uint8_t> { 0, 1, 0, 1 }));
    // The two-argument form ands into its second array in place: {0,1,1,0} & {0,1,0,1} gives
    // {0,1,0,0}.
    vs::bitwise_and (a.data(), out.data(), 4);
    EXPECT_EQ (out, (std::vector<std::uint8_t> { 0, 1, 0, 0 }));
}

TEST (VectorTest, LongSumsAndRampsDoNotDrift)
{
    // A float running sum of a million 0.1f is off by about 1 %; the layer must not be.
    const std::size_t n = 1000000;
    const std::vector<float> tenths (n, 0.1f);
    // The reference widens the float value of 0.1 to double, so only the summation error is
    // measured, not the error of representing 0.1.
    const double exact = static_cast<double> (0.1f) * static_cast<double> (n);
    EXPECT_NEAR (vs::sum (tenths.data(), n), exact, exact * 1.0e-6);
    // The dot product of the array with itself is n times 0.1f squared, which is exact times 0.1f,
    // again within one part per million.
    EXPECT_NEAR (vs::dot (tenths.data(), tenths.data(), n), exact * 0.1f, exact * 0.1f * 1.0e-6);

    std::vector<float> ramp (n);
    vs::ramp (ramp.data(), 2.0f, 0.1f, n);
    EXPECT_EQ (ramp[0], 2.0f);
    // The last value is about 100001.9, where adjacent floats are 1/128 apart, so the 0.01
    // tolerance allows little more than one step of error.
    EXPECT_NEAR (ramp[n - 1], 2.0 + static_cast<double> (0.1f) * (n - 1), 1.0e-2);
}

TEST (VectorTest, BiquadMatchesADirectFormReferenceAcrossCalls)
{
    // Unnormalised taps with a0 != 1; the reference divides by a0 in double.
    const double b0 = 0.3, b1 = -0.2, b2 = 0.15, a0 = 1.7, a1 = -0.9, a2 = 0.4;
    vs::biquad filter (static_cast<float> (b0), static_cast<float> (b1), static_cast<float> (b2),
                       static_cast<float> (a0), static_cast<float> (a1), static_cast<float> (a2));

    std::mt19937 generator (5);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> x (300);
    for (auto& s : x)
        s = distribution (generator);

    std::vector<double> reference (x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double y = (b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1; x1 = x[i];
        y2 = y1; y1 = y;
        reference[i] = y;
    }

    // Processed in three uneven calls: the delay line must carry over.
    auto y = x;
    // Calls of 1, 150 and 149 samples; the filter must carry its two past inputs and outputs from
    // one call to the next.
    filter.process (y.data(), 1);
    filter.process (y.data() + 1, 150);
    filter.process (y.data() + 151, y.size() - 151);
    for (std::size_t i = 0; i < y.size(); ++i)
        ASSERT_NEAR (y[i], reference[i], 1.0e-5) << "sample " << i;

    // A fresh filter over the whole signal in one call gives the same samples.
    vs::biquad fresh (static_cast<float> (b0), static_cast<float> (b1), static_cast<float> (b2),
                      static_cast<float> (a0), static_cast<float> (a1), static_cast<float> (a2));
    auto again = x;
    fresh.process (again.data(), again.size());
    // Exact equality: splitting the signal into blocks must not change a single sample.
    EXPECT_EQ (again, y);
}
