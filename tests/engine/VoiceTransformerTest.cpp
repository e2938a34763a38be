#include "engine/FlexibleVoiceTransformer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
VoiceTransformerInputs inputsFor (double rate, int block, int quality)
{
    VoiceTransformerInputs in;
    in.sampleRate = rate;
    in.blockSize = block;
    in.quality = quality;
    return in;
}

// The configuration of inputs the engine can be built for.
VoiceTransformerConfiguration derived (const VoiceTransformerInputs& in)
{
    const auto c = VoiceTransformerConfiguration::derive (in);
    EXPECT_TRUE (c.has_value()) << in.sampleRate << " Hz, block " << in.blockSize;
    return c.value_or (VoiceTransformerConfiguration {});
}

TEST (OctaveCount, FollowsMultiplesOf44100And48000)
{
    const struct
    {
        double rate;
        int octaves;
    } cases[] = { { 8000, 0 },   { 22050, 0 },  { 32000, 0 },  { 44100, 0 },  { 48000, 0 },  { 88200, 1 },
                  { 96000, 1 },  { 132300, 1 }, { 176400, 2 }, { 192000, 2 }, { 352800, 3 }, { 384000, 3 },
                  { 705600, 4 }, { 768000, 4 }, { 44100.7, 0 }, { 0, 0 },     { -48000, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (octaveCount (c.rate), c.octaves) << c.rate;
}

TEST (TransformerDerivation, Block512TableAcrossRatesAndQualities)
{
    // exponent, chunkSize, shifter chunk n for octave counts 0, 1, 2
    const int expected[6][3][3] = {
        { { 0, 256, 256 }, { 0, 512, 512 }, { 0, 512, 512 } },
        { { 1, 128, 256 }, { 0, 256, 256 }, { 0, 512, 512 } },
        { { 2, 64, 256 }, { 1, 128, 256 }, { 0, 256, 256 } },
        { { 3, 32, 256 }, { 2, 64, 256 }, { 1, 128, 256 } },
        { { 4, 16, 256 }, { 4, 32, 512 }, { 4, 64, 1024 } },
        { { 4, 16, 256 }, { 4, 16, 256 }, { 3, 16, 128 } },
    };
    const double rates[3][2] = { { 44100, 48000 }, { 88200, 96000 }, { 176400, 192000 } };

    for (int quality = 0; quality <= 5; ++quality)
        for (int octave = 0; octave < 3; ++octave)
            for (double rate : rates[octave])
            {
                const auto c = derived (inputsFor (rate, 512, quality));
                const auto* e = expected[quality][octave];
                EXPECT_EQ (c.oversamplingExponent, e[0]) << rate << " q" << quality;
                EXPECT_EQ (c.chunkSize, e[1]) << rate << " q" << quality;
                EXPECT_EQ (c.chunkSize << c.oversamplingExponent, e[2]) << rate << " q" << quality;
                EXPECT_EQ (c.windowOrder, 10 + octave);
                EXPECT_EQ (c.fftOrder, 12 + octave);
            }
}

TEST (TransformerDerivation, OddSmallAndUnusualBlockSizes)
{
    const struct
    {
        double rate;
        int block;
        int quality;
        int chunk;
    } cases[] = {
        { 44100, 441, 0, 441 }, { 44100, 441, 2, 441 }, { 44100, 441, 4, 441 }, { 44100, 441, 5, 16 },
        { 48000, 480, 0, 480 }, { 48000, 480, 1, 240 }, { 48000, 480, 2, 120 }, { 48000, 480, 3, 60 },
        { 48000, 480, 4, 30 },  { 44100, 128, 0, 128 }, { 44100, 8, 5, 16 },    { 48000, 1024, 0, 256 },
        { 48000, 64, 3, 32 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (derived (inputsFor (c.rate, c.block, c.quality)).chunkSize, c.chunk)
            << c.rate << " block " << c.block << " q" << c.quality;
}

TEST (TransformerDerivation, OrdersAndAnalyzerSizeByRate)
{
    const struct
    {
        double rate;
        int windowOrder, fftOrder, analyzer;
    } cases[] = { { 8000, 10, 12, 11 },   { 22050, 10, 12, 11 },  { 32000, 10, 12, 11 }, { 44100, 10, 12, 11 },
                  { 96000, 11, 13, 12 },  { 192000, 12, 14, 13 }, { 352800, 13, 14, 14 }, { 384000, 13, 14, 14 },
                  { 768000, 14, 14, 14 } };
    for (const auto& c : cases)
    {
        const auto config = derived (inputsFor (c.rate, 512, 0));
        EXPECT_EQ (config.windowOrder, c.windowOrder) << c.rate;
        EXPECT_EQ (config.fftOrder, c.fftOrder) << c.rate;
        EXPECT_EQ (analyzerOrder (c.rate), c.analyzer) << c.rate;
    }
}

TEST (TransformerDerivation, RatiosFromParameterPositions)
{
    auto in = inputsFor (48000, 512, 0);
    in.pitch = 1.0f;
    in.formant = 0.0f;
    auto c = derived (in);
    EXPECT_FLOAT_EQ (c.pitchRatio, 2.0f);
    EXPECT_FLOAT_EQ (c.formantRatio, 0.5f);

    in.pitch = 0.25f;
    in.formant = 0.75f;
    c = derived (in);
    EXPECT_FLOAT_EQ (c.pitchRatio, 0.75f);
    EXPECT_FLOAT_EQ (c.formantRatio, 1.5f);
}

TEST (TransformerDerivation, SettingsReachTheEngineAsStoredUnlessTheyAreFaults)
{
    // Only a loaded state can carry values outside the Config window's ranges.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float floorHz = VoiceTransformerConfiguration::kLowestDetectionHz;
    const struct
    {
        int quality;
        float low, high;
        int expectedQualityChunk; // at 48000 Hz, block 512
        float expectedLow, expectedHigh;
    } cases[] = {
        { 0, 30, 800, 256, 30, 800 },          // below the window's range, a real voice: as stored
        { 0, 500, 3000, 256, 500, 3000 },      // both above the window's ranges: as stored
        { 0, 150, 100, 256, 150, 150 },        // upper below lower: raised to the lower
        { 0, 150, nan, 256, 150, 150 },        // upper no number: the lower
        { 0, 0, 800, 256, floorHz, 800 },      // missing lower limit reads 0: no finite period
        { 0, -40, 800, 256, floorHz, 800 },    // negative
        { 0, nan, 800, 256, floorHz, 800 },    // no number at all
        { 0, 5, 800, 256, floorHz, 800 },      // so low its periods would size huge buffers
        { 0, 5, 10, 256, floorHz, floorHz },   // ... and the upper limit follows the raised lower one
        { 9, 50, 800, 16, 50, 800 },           // above the top quality: treated as the top
        { -3, 50, 800, 256, 50, 800 },         // negative quality: treated as 0
    };
    for (const auto& c : cases)
    {
        auto in = inputsFor (48000, 512, c.quality);
        in.detectionHzLow = c.low;
        in.detectionHzHigh = c.high;
        const auto config = derived (in);
        EXPECT_EQ (config.chunkSize, c.expectedQualityChunk) << c.quality;
        EXPECT_EQ (config.detectionHzLow, c.expectedLow) << c.low << ".." << c.high;
        EXPECT_EQ (config.detectionHzHigh, c.expectedHigh) << c.low << ".." << c.high;
    }

    // A stored 150/100 starts the engine at the raised pair's middle.
    auto in = inputsFor (48000, 512, 0);
    in.detectionHzLow = 150.0f;
    in.detectionHzHigh = 100.0f;
    EXPECT_FLOAT_EQ (FlexibleVoiceTransformer (derived (in)).currentPitch.load(), 150.0f);
}

// Detection limits the shifter cannot follow at the oversampled rate are held
// at the highest one it can (a quarter of that rate, less the rounding
// margin); limits it can follow reach it as stored, however far beyond the
// Config window's range. A rate too low for any limit gives no configuration.
TEST (TransformerDerivation, LimitsAreHeldWhereTheShifterCanFollowThem)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        double rate;
        int quality;
        float low, high;
        float expectedLow, expectedHigh;
    } cases[] = {
        { 48000, 0, 50, 97000, 50, 11880 },          // 48000 x 0.99 / 4
        { 48000, 0, 50, 1e30f, 50, 11880 },
        { 48000, 0, 50, inf, 50, 11880 },
        { 48000, 0, 50, 11000, 50, 11000 },          // one the shifter can follow: as stored
        { 48000, 4, 50, 97000, 50, 97000 },          // oversampled 16 times it can follow it
        { 48000, 0, 1e30f, 800, 11880, 11880 },      // the lower limit too, and the upper follows it
        { 48000, 0, inf, inf, 11880, 11880 },
        { 44100, 0, 50, inf, 50, 10914.75f },
        { 8000, 0, 50, 2000, 50, 1980 },             // the window's top at a low device rate
        { 768000, 4, 50, inf, 50, 3041280 },         // the fastest rate, oversampled 16 times
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, quality " << c.quality << ", " << c.low << ".." << c.high);
        auto in = inputsFor (c.rate, 512, c.quality);
        in.detectionHzLow = c.low;
        in.detectionHzHigh = c.high;
        const auto config = derived (in);
        EXPECT_EQ (config.detectionHzLow, c.expectedLow);
        EXPECT_EQ (config.detectionHzHigh, c.expectedHigh);

        const FlexibleVoiceTransformer transformer (config);
        const auto largestStep = transformer.detectionHzHigh * (transformer.pitchRatioRange.maximum / transformer.formantRatioRange.minimum)
                                 / static_cast<float> (transformer.transPitch.oversampledRate);
        EXPECT_LT (largestStep, 1.0f);
    }

    // Below about 81 Hz no pitch above the lowest limit can be followed.
    EXPECT_FALSE (VoiceTransformerConfiguration::derive (inputsFor (80, 512, 0)).has_value());
    EXPECT_TRUE (VoiceTransformerConfiguration::derive (inputsFor (81, 512, 0)).has_value());
}

// Why the limit: the shifter's synthesis phase steps by the target pitch over
// the rate per sample. Just below the highest limit at the largest
// transposition it keeps placing grains; with a step above one cycle the phase
// passes the mark test once and the output stays silent for good.
TEST (TransformerDerivation, HighestLimitKeepsTheShifterPlacingGrainsAtTheLargestTransposition)
{
    constexpr int rate = 48000;
    const float highest = VoiceTransformerConfiguration::highestDetectionHz (rate);
    const struct
    {
        float pitch;
        bool sounds;
    } cases[] = { { std::nextafter (highest, 0.0f), true }, { 0.3f * rate, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pitch);
        FlexibleTransPitch shifter (256, 0, rate, 0.5f, 2.0f, 50.0f, highest, false);
        shifter.transRatio.store (4.0f);
        shifter.lengthRatio.store (0.5f);

        std::vector<float> input (256), output (static_cast<std::size_t> (shifter.overlapAdder.maxOutputLength));
        int silentChunks = 0;
        for (int chunk = 0; chunk < 200; ++chunk)
        {
            for (std::size_t i = 0; i < input.size(); ++i)
                input[i] = std::sin (0.01f * static_cast<float> (chunk * 256 + static_cast<int> (i)));
            const int outLen = shifter.process (input.data(), c.pitch, output.data());
            const bool silent = std::all_of (output.begin(), output.begin() + outLen, [] (float v) { return v == 0.0f; });
            if (chunk >= 100 && silent)
                ++silentChunks;
        }
        EXPECT_EQ (silentChunks, c.sounds ? 0 : 100);
    }
}

TEST (TransformerDerivation, RatesAndBlockSizesTheEngineCannotBeBuiltForGiveNoConfiguration)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double rate;
        int block;
        int quality;
        bool buildable;
    } cases[] = {
        { 48000, 0, 0, false },         // a block that holds no chunk
        { 48000, -512, 0, false },      // negative block size
        { 0, 512, 0, false },           // no rate
        { 0.5, 512, 0, false },         // truncates to 0 Hz
        { -48000, 512, 0, false },
        { std::nan (""), 512, 0, false },
        { inf, 512, 0, false },
        { 1e12, 512, 0, false },        // beyond an int
        { 134217728, 512, 4, false },   // 16 x rate overflows an int
        { 20000000, 512, 4, false },    // fits an int, but its periods would need gigabytes
        { 48000, (1 << 24) + 1, 0, false }, // an odd block is one chunk, longer than any buffer may be
        { 48000, 1, 0, true },
        { 4000, 512, 0, true },
        { 768000, 512, 4, true },       // the fastest devices, oversampled 16 times
        { 768000, 8191, 4, true },      // an odd block at quality 4 is one chunk
    };
    for (const auto& c : cases)
    {
        auto in = inputsFor (c.rate, c.block, c.quality);
        in.detectionHzLow = VoiceTransformerConfiguration::kLowestDetectionHz;
        EXPECT_EQ (VoiceTransformerConfiguration::derive (in).has_value(), c.buildable)
            << c.rate << " Hz, block " << c.block << ", quality " << c.quality;
    }
}

TEST (VoiceTransformer, ConstructionSizesItsBuffersAndStartsMidRange)
{
    auto in = inputsFor (44100, 512, 1);
    in.detectionHzLow = 200.0f;
    in.detectionHzHigh = 400.0f;
    FlexibleVoiceTransformer transformer (derived (in));

    EXPECT_EQ (transformer.chunkSize, 128);
    EXPECT_EQ (transformer.oversamplingFactor, 2);
    EXPECT_EQ (transformer.windowSize, 1024);
    EXPECT_FLOAT_EQ (transformer.currentPitch.load(), 300.0f);
    EXPECT_EQ (transformer.chunkBuffer.size, 128u);
    EXPECT_EQ (transformer.oversampledBuffer.size, 256u);
    EXPECT_EQ (transformer.shiftedBuffer.size, 512u);
    EXPECT_EQ (transformer.shiftedBuffer.size, static_cast<std::size_t> (transformer.transPitch.overlapAdder.maxOutputLength));
    EXPECT_EQ (transformer.transPitch.analysisDelay, 1024);
    EXPECT_EQ (transformer.transPitch.oversampledRate, 88200);

    in.lowLatency = true;
    FlexibleVoiceTransformer lowLatency (derived (in));
    EXPECT_EQ (lowLatency.transPitch.analysisDelay, 0);
}
} // namespace
