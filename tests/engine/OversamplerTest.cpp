/*
 * Checks Oversampler, which turns each input chunk of chunkSize samples into chunkSize << exponent
 * samples through one stage per factor of two. Exponent 0 builds no stages and copies the chunk.
 * Each process call writes exactly the oversampled length and leaves the input unchanged. A
 * constant input settles to the same constant. Each stage's taps match a Butterworth low-pass cut
 * at the device Nyquist frequency for that stage's rate. The stages' filter state runs on from one
 * chunk to the next as though the signal were unbroken.
 */
#include "engine/Oversampler.h"


#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace
{
using vtest::noise;
} // namespace

TEST (OversamplerTest, ExponentZeroCopiesTheChunk)
{
    // Exponent 0 means factor 1 and no stages.
    Oversampler oversampler (32, 0, 44100.0f);
    EXPECT_EQ (oversampler.oversamplingFactor, 1);
    EXPECT_TRUE (oversampler.stages.empty());

    const auto input = noise (32, 1);
    std::vector<float> output (32, 0.0f);
    // Three calls show a repeated process still copies the chunk.
    for (int chunk = 0; chunk < 3; ++chunk)
    {
        oversampler.process (input.data(), output.data());
        EXPECT_EQ (output, input) << "chunk " << chunk;
    }
}

TEST (OversamplerTest, WritesExactlyChunkTimesFactorSamplesAndLeavesTheInput)
{
    // Marks samples process must not touch; any written sample should differ from it.
    constexpr float sentinel = 1.0e9f;
    constexpr std::size_t guard = 8;

    for (int exponent = 0; exponent <= 4; ++exponent)
    {
        SCOPED_TRACE (exponent);
        constexpr int chunkSize = 24;
        Oversampler oversampler (chunkSize, exponent, 48000.0f);
        // For example, exponent 3 gives 24 << 3 = 192 output samples.
        const auto expectedLength = static_cast<std::size_t> (chunkSize << exponent);
        EXPECT_EQ (oversampler.oversamplingFactor, 1 << exponent);
        EXPECT_EQ (oversampler.stages.size(), static_cast<std::size_t> (exponent));

        auto input = noise (chunkSize, 2);
        const auto original = input;
        // Eight guard samples past the expected length reveal a write beyond it.
        std::vector<float> output (expectedLength + guard, sentinel);
        oversampler.process (input.data(), output.data());

        // The input must come back unchanged, so process does not work in place on it.
        EXPECT_EQ (input, original);
        for (std::size_t i = 0; i < expectedLength; ++i)
            ASSERT_NE (output[i], sentinel) << "sample " << i << " not written";
        for (std::size_t i = expectedLength; i < output.size(); ++i)
            ASSERT_EQ (output[i], sentinel) << "sample " << i << " written past the end";
    }
}

TEST (OversamplerTest, ConstantInputSettlesToTheSameConstant)
{
    constexpr int chunkSize = 32;
    const std::vector<float> ones (chunkSize, 1.0f);

    for (const float rate : { 44100.0f, 48000.0f })
    {
        for (int exponent = 1; exponent <= 4; ++exponent)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, exponent " << exponent);
            Oversampler oversampler (chunkSize, exponent, rate);
            std::vector<float> output (static_cast<std::size_t> (chunkSize << exponent));

            // Twenty chunks let the filters settle from their zero start; only the last chunk's
            // output is checked.
            for (int chunk = 0; chunk < 20; ++chunk)
                oversampler.process (ones.data(), output.data());

            for (std::size_t i = 0; i < output.size(); ++i)
                ASSERT_NEAR (output[i], 1.0f, 1.0e-5f) << "sample " << i;
        }
    }
}

TEST (OversamplerTest, StageTapsAreTheButterworthLowPassAtTheDeviceNyquist)
{
    // Reference in double: cut-off at the device Nyquist frequency, so
    // w0 = pi / 2^(j + 1) whatever the rate; Q = 1/sqrt(2); taps not divided by a0.
    const double pi = 3.14159265358979323846;
    for (const float rate : { 22050.0f, 44100.0f, 48000.0f, 96000.0f })
    {
        Oversampler oversampler (16, 4, rate);
        ASSERT_EQ (oversampler.stages.size(), 4u);

        for (int j = 0; j < 4; ++j)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, stage " << j);
            const auto& stage = *oversampler.stages[static_cast<std::size_t> (j)];
            // Stage j runs at rate * 2^(j + 1): at 48000 Hz, stage 3 runs at 768000 Hz.
            EXPECT_FLOAT_EQ (stage.rate, rate * static_cast<float> (2 << j));

            const double w0 = pi / static_cast<double> (2 << j);
            const double c = std::cos (w0), alpha = std::sin (w0) / std::sqrt (2.0);
            // Taps hold b0, b1, b2, then a0, a1, a2 of the standard biquad low-pass. For stage 0,
            // w0 = pi / 2 gives c = 0 and alpha = 1 / sqrt(2).
            const double expected[6] = { (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha };
            for (std::size_t t = 0; t < 6; ++t)
                EXPECT_NEAR (stage.taps[t], expected[t], 1.0e-6) << "tap " << t;
        }
    }

    // The two common rates give the same design up to single-precision rounding.
    Oversampler at44100 (16, 4, 44100.0f), at48000 (16, 4, 48000.0f);
    // The two designs come from different rates, so single-precision rounding may differ by a few
    // units even though w0 is the same.
    for (std::size_t j = 0; j < 4; ++j)
        for (std::size_t t = 0; t < 6; ++t)
            EXPECT_NEAR (at44100.stages[j]->taps[t], at48000.stages[j]->taps[t], 4.0e-7f) << "stage " << j << " tap " << t;

    // Closed forms of the first two stages.
    const auto& first = at48000.stages[0]->taps;
    const float r = 1.0f / std::sqrt (2.0f);
    EXPECT_NEAR (first[0], 0.5f, 1.0e-6f);
    EXPECT_NEAR (first[1], 1.0f, 1.0e-6f);
    EXPECT_NEAR (first[2], 0.5f, 1.0e-6f);
    EXPECT_NEAR (first[3], 1.0f + r, 1.0e-6f);
    EXPECT_NEAR (first[4], 0.0f, 1.0e-6f);
    EXPECT_NEAR (first[5], 1.0f - r, 1.0e-6f);
    // Stage 1 has w0 = pi / 4, so c = sqrt(2) / 2 and alpha = 0.5, giving a0 = 1.5, a1 = -sqrt(2)
    // and a2 = 0.5.
    const auto& second = at48000.stages[1]->taps;
    EXPECT_NEAR (second[3], 1.5f, 1.0e-6f);
    EXPECT_NEAR (second[4], -std::sqrt (2.0f), 1.0e-6f);
    EXPECT_NEAR (second[5], 0.5f, 1.0e-6f);
}

TEST (OversamplerTest, ConsecutiveChunksContinueTheFilters)
{
    // Two chunks through one oversampler must equal one chunk of double length
    // through a fresh one: the delay lines carry over and start from zero.
    constexpr int chunkSize = 40;
    // Eighty noise samples feed both two 40-sample chunks and one 80-sample chunk.
    const auto signal = noise (2 * chunkSize, 3);

    for (int exponent = 1; exponent <= 4; ++exponent)
    {
        SCOPED_TRACE (exponent);
        const auto outLength = static_cast<std::size_t> (chunkSize << exponent);

        Oversampler chunked (chunkSize, exponent, 44100.0f);
        std::vector<float> split (2 * outLength);
        chunked.process (signal.data(), split.data());
        chunked.process (signal.data() + chunkSize, split.data() + outLength);

        // Both oversamplers use the same exponent and rate, so they differ only in chunk length.
        Oversampler whole (2 * chunkSize, exponent, 44100.0f);
        std::vector<float> reference (2 * outLength);
        whole.process (signal.data(), reference.data());

        for (std::size_t i = 0; i < reference.size(); ++i)
            ASSERT_NEAR (split[i], reference[i], 1.0e-6f) << "sample " << i;
    }
}

