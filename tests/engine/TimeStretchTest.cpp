/*
 * Checks FlexibleTimeStretch, which maps a source buffer of any length onto a fixed
 * destinationLength by linear interpolation. For each destination entry it keeps a table of
 * sourceIndex, lowerWeight and upperWeight, built by setLerp for the current sourceLength. The
 * tests set sourceLength and call setLerp directly to inspect these tables. They also overwrite
 * table entries to show that process reuses the tables while the source length stays the same and
 * rebuilds them when it changes. Equal lengths are expected to copy, and sources of one or zero
 * samples to fill the destination with that sample or with zeros.
 */
#include "engine/FlexibleTimeStretch.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace
{
std::vector<float> stretch (FlexibleTimeStretch& stage, const std::vector<float>& source)
{
    // The destination is prefilled with -1, so an entry that process never writes cannot pass for
    // a correct result.
    std::vector<float> destination (static_cast<std::size_t> (stage.destinationLength), -1.0f);
    stage.process (source.data(), static_cast<int> (source.size()), destination.data());
    return destination;
}

std::vector<float> squares (int n)
{
    std::vector<float> v (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t> (i)] = static_cast<float> (i * i) - 3.0f;
    return v;
}
} // namespace

TEST (TimeStretchTest, KnownLengthPairs)
{
    struct Case
    {
        const char* name;
        std::vector<float> source;
        int destinationLength;
        std::vector<float> expected;
        float tolerance;
    };

    std::vector<float> every4th;
    const auto source64 = squares (64);
    for (std::size_t k = 0; k < 16; ++k)
        every4th.push_back (source64[4 * k]);

    // Worked values: 3 to 2 gives a step of 1.5, so position 1.5 lies halfway between 5 and -7,
    // giving -1. 2 to 3 gives a step of 2/3: position 2/3 gives 3/3 + 9*2/3 = 7, and position 4/3
    // lies past the last sample, so it is held at 9.
    const Case cases[] = {
        { "64 to 16 picks every fourth sample", source64, 16, every4th, 0.0f },
        { "3 to 2 halves between the last two", { 2.0f, 5.0f, -7.0f }, 2, { 2.0f, 0.5f * 5.0f + 0.5f * -7.0f }, 0.0f },
        { "2 to 3 ends on the last sample", { 3.0f, 9.0f }, 3, { 3.0f, 3.0f / 3.0f + 9.0f * 2.0f / 3.0f, 9.0f }, 1.0e-5f },
        { "equal lengths copy", { 1.0f, -2.0f, 4.0f, 8.0f }, 4, { 1.0f, -2.0f, 4.0f, 8.0f }, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FlexibleTimeStretch stage (c.destinationLength);
        const auto result = stretch (stage, c.source);
        ASSERT_EQ (result.size(), c.expected.size());
        for (std::size_t k = 0; k < result.size(); ++k)
            EXPECT_NEAR (result[k], c.expected[k], c.tolerance) << "entry " << k;
    }
}

TEST (TimeStretchTest, TablesForShrinkAndClampedStretch)
{
    // 64 -> 16: whole-number positions, all weight on the lower sample.
    FlexibleTimeStretch shrink (16);
    // Setting sourceLength by hand and calling setLerp builds the tables without processing any
    // audio.
    shrink.sourceLength = 64;
    shrink.setLerp();
    for (std::size_t k = 0; k < 16; ++k)
    {
        EXPECT_EQ (shrink.sourceIndex[k], static_cast<int> (4 * k));
        EXPECT_EQ (shrink.upperWeight[k], 0.0f);
        EXPECT_EQ (shrink.lowerWeight[k], 1.0f);
    }

    // 2 -> 3: positions 0, 2/3, 4/3; the last reaches the final source sample
    // and is clamped to index 0 with all weight on the upper sample.
    FlexibleTimeStretch stretchOut (3);
    stretchOut.sourceLength = 2;
    stretchOut.setLerp();
    EXPECT_EQ (stretchOut.sourceIndex[0], 0);
    EXPECT_EQ (stretchOut.sourceIndex[1], 0);
    EXPECT_EQ (stretchOut.sourceIndex[2], 0);
    EXPECT_NEAR (stretchOut.upperWeight[1], 2.0f / 3.0f, 1.0e-6f);
    EXPECT_EQ (stretchOut.lowerWeight[2], 0.0f);
    EXPECT_EQ (stretchOut.upperWeight[2], 1.0f);
}

TEST (TimeStretchTest, InterpolatesARampAndKeepsAConstantForManyLengths)
{
    // Linear interpolation reproduces a linear source exactly (up to rounding),
    // so the result is the source position itself, held at the last sample.
    const int destinationLengths[] = { 2, 3, 16, 33, 256 };
    const int sourceLengths[] = { 2, 3, 5, 17, 128, 255, 256, 257, 300, 511, 512 };

    for (const int destinationLength : destinationLengths)
    {
        FlexibleTimeStretch stage (destinationLength);
        for (const int n : sourceLengths)
        {
            SCOPED_TRACE (testing::Message() << n << " -> " << destinationLength);
            std::vector<float> ramp (static_cast<std::size_t> (n));
            for (int i = 0; i < n; ++i)
                ramp[static_cast<std::size_t> (i)] = static_cast<float> (i);

            const auto result = stretch (stage, ramp);
            EXPECT_EQ (stage.sourceLength, n);
            // For example, 5 to 3 gives a step of 5/3, so the positions are 0, 1.67 and 3.33, all
            // below the last index 4.
            const double step = static_cast<double> (n) / destinationLength;
            for (int k = 0; k < destinationLength; ++k)
            {
                const auto i = static_cast<std::size_t> (k);
                // The min holds the ramp at its last value, as when 2 to 3 reaches position 4/3
                // and the result stays at 1.
                const double expected = std::min (k * step, static_cast<double> (n - 1));
                // The tolerance grows with n because float rounding grows with the size of the
                // ramp's values.
                ASSERT_NEAR (result[i], expected, 1.0e-4 * n) << "entry " << k;

                ASSERT_GE (stage.sourceIndex[i], 0);
                // The upper sample, sourceIndex + 1, must still be inside the source.
                ASSERT_LE (stage.sourceIndex[i] + 1, n - 1);
                if (k > 0)
                {
                    ASSERT_GE (stage.sourceIndex[i], stage.sourceIndex[i - 1]);
                }
                ASSERT_FLOAT_EQ (stage.lowerWeight[i] + stage.upperWeight[i], 1.0f);
            }

            // A constant source comes through unchanged only if each pair of weights sums to one.
            const std::vector<float> constant (static_cast<std::size_t> (n), 0.625f);
            for (const float v : stretch (stage, constant))
                ASSERT_NEAR (v, 0.625f, 1.0e-6f);
        }
    }
}

TEST (TimeStretchTest, TablesAreRebuiltOnlyWhenTheSourceLengthChanges)
{
    FlexibleTimeStretch stage (8);
    const auto source = squares (12);
    const auto first = stretch (stage, source);
    EXPECT_EQ (stage.sourceLength, 12);

    // Mark an entry of the table: a second call with the same length must use
    // the table as it is, a call with another length must replace it.
    stage.lowerWeight[1] = 0.0f;
    stage.upperWeight[1] = 0.0f;
    const auto second = stretch (stage, source);
    // With both weights zeroed, entry 1 becomes zero, which shows the marked table was reused;
    // untouched entries match the first call.
    EXPECT_EQ (second[1], 0.0f);
    EXPECT_EQ (second[2], first[2]);

    const auto other = squares (13);
    stretch (stage, other);
    EXPECT_EQ (stage.sourceLength, 13);
    // The new length replaced the marked entry with weights that again sum to one.
    EXPECT_FLOAT_EQ (stage.lowerWeight[1] + stage.upperWeight[1], 1.0f);

    const auto again = stretch (stage, source);
    // Going back to 12 rebuilds the table again, so the result equals the first call.
    EXPECT_EQ (again, first);
}

TEST (TimeStretchTest, EqualLengthCopiesAfterAnotherLength)
{
    FlexibleTimeStretch stage (5);
    const std::vector<float> source { 0.5f, -1.0f, 2.0f, 7.0f, -3.0f, 99.0f };
    stretch (stage, squares (9));
    std::vector<float> destination (5, 0.0f);
    // Only 5 of the 6 samples are passed; the copy must ignore the table built for 9 and never
    // read the trailing 99.
    stage.process (source.data(), 5, destination.data());
    EXPECT_EQ (destination, std::vector<float> (source.begin(), source.begin() + 5));
}

TEST (TimeStretchTest, SourcesTooShortToInterpolate)
{
    FlexibleTimeStretch stage (4);
    const float one[] = { 0.25f };
    std::vector<float> destination (4, -1.0f);
    stage.process (one, 1, destination.data());
    EXPECT_EQ (destination, std::vector<float> (4, 0.25f));

    // A zero-length source is expected to clear the destination to zeros.
    stage.process (one, 0, destination.data());
    EXPECT_EQ (destination, std::vector<float> (4, 0.0f));
}

