#include "engine/FlexibleTransPitch.h"

#include "tests/support/PitchMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

std::size_t at (int i) { return static_cast<std::size_t> (i); }

struct ShifterSetup
{
    int n = 256;
    int rate = 48000;
    bool lowLatency = false;
    float low = 50.0f;
    float high = 800.0f;
    // Half a detector frame behind the input, as the transformer builds it.
    int delay() const { return lowLatency ? 0 : 512 * std::max (1, rate / 48000); }
};

FlexibleTransPitch makeShifter (const ShifterSetup& s)
{
    return FlexibleTransPitch (s.n, s.delay(), s.rate, 0.5f, 2.0f, s.low, s.high, s.lowLatency);
}

// A phase-continuous tone with three harmonics, generated chunk by chunk.
class HarmonicTone
{
public:
    HarmonicTone (double f0, double rate) : step (twoPi * f0 / rate) {}

    void fill (std::vector<float>& chunk)
    {
        for (auto& x : chunk)
        {
            x = static_cast<float> (std::sin (phase) + 0.5 * std::sin (2.0 * phase + 0.3)
                                    + 0.25 * std::sin (3.0 * phase + 1.1));
            phase += step;
        }
    }

private:
    double step;
    double phase = 0.0;
};

// Runs `chunks` chunks of a tone at f0 with the detector reporting `pitch`
// and returns everything the shifter wrote.
std::vector<float> runTone (FlexibleTransPitch& shifter, double f0, float pitch, int chunks)
{
    HarmonicTone tone (f0, shifter.oversampledRate);
    std::vector<float> input (at (shifter.inputLength));
    std::vector<float> chunk (at (shifter.overlapAdder.maxOutputLength));
    std::vector<float> all;
    for (int c = 0; c < chunks; ++c)
    {
        tone.fill (input);
        const int outLen = shifter.process (input.data(), pitch, chunk.data());
        all.insert (all.end(), chunk.begin(), chunk.begin() + outLen);
    }
    return all;
}

bool allZero (const float* x, std::size_t n)
{
    return std::all_of (x, x + n, [] (float v) { return v == 0.0f; });
}

float hann (int k, int length)
{
    return static_cast<float> (0.5 - 0.5 * std::cos (twoPi * k / (length - 1)));
}
} // namespace

//==============================================================================
TEST (TransPitchTest, SizesFollowTheLongestPeriod)
{
    struct Case
    {
        const char* name;
        ShifterSetup setup;
        int maxPeriod, historyMargin, historyLength, lastMark;
    };

    const Case cases[] = {
        { "48 kHz, 50 Hz, normal", { 256, 48000, false, 50.0f, 800.0f }, 960, 1920, 512 + 256 + 1920, 512 + 1920 },
        { "48 kHz, 70 Hz rounds the period up", { 256, 48000, false, 70.0f, 800.0f }, 686, 1372, 512 + 256 + 1372, 512 + 1372 },
        { "48 kHz, 70 Hz, low latency", { 256, 48000, true, 70.0f, 800.0f }, 686, 686, 256 + 686, 686 },
        { "768 kHz, 200 Hz, normal", { 256, 768000, false, 200.0f, 400.0f }, 3840, 7680, 8192 + 256 + 7680, 8192 + 7680 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto shifter = makeShifter (c.setup);
        EXPECT_EQ (shifter.maxPeriod, c.maxPeriod);
        EXPECT_EQ (shifter.overlapAdder.maxPeriod, c.maxPeriod);
        EXPECT_EQ (shifter.historyMargin, c.historyMargin);
        EXPECT_EQ (shifter.historyLength, c.historyLength);
        EXPECT_EQ (shifter.lastMark, c.lastMark);
        EXPECT_EQ (shifter.history.size, at (c.historyLength));
        EXPECT_EQ (shifter.overlapAdder.maxOutputLength, 2 * c.setup.n);
        EXPECT_EQ (shifter.overlapAdder.accumulator.size, at (2 * c.setup.n + 2 * c.maxPeriod));
        EXPECT_EQ (shifter.synthesisIncrements.size, at (2 * c.setup.n));
        EXPECT_EQ (shifter.grainBuilder.grainBuffer.size, at (2 * c.maxPeriod));
        EXPECT_FLOAT_EQ (shifter.previousPitch, 0.5f * (c.setup.low + c.setup.high));
        EXPECT_FLOAT_EQ (shifter.previousTargetPitch, 0.5f * (c.setup.low + c.setup.high));
    }
}

//==============================================================================
TEST (TransPitchTest, OutputLengthsFollowTheLengthRatio)
{
    struct Case
    {
        const char* name;
        int n;
        float lengthRatio;
        float transRatio;
        std::vector<int> pattern; // repeats from the first chunk; empty: only the running sum is checked
    };

    const Case cases[] = {
        { "unity ratios give n", 256, 1.0f, 1.0f, { 256 } },
        { "2.0 gives 2n", 256, 2.0f, 1.0f, { 512 } },
        { "0.5 gives n / 2", 256, 0.5f, 1.5f, { 128 } },
        { "100.5 per chunk alternates", 201, 0.5f, 1.0f, { 100, 101 } },
        { "150.75 per chunk", 201, 0.75f, 0.8f, { 150, 151, 151, 151 } },
        { "irregular ratio keeps the running sum", 256, 1.37f, 1.2f, {} },
        { "irregular ratio, odd chunk", 441, 0.613f, 2.0f, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto shifter = makeShifter ({ c.n });
        shifter.lengthRatio = c.lengthRatio;
        shifter.transRatio = c.transRatio;

        HarmonicTone tone (180.0, shifter.oversampledRate);
        std::vector<float> input (at (c.n)), output (at (shifter.overlapAdder.maxOutputLength));
        const double perChunk = static_cast<double> (c.n) * c.lengthRatio;
        long long total = 0;

        for (int chunk = 1; chunk <= 400; ++chunk)
        {
            tone.fill (input);
            const int outLen = shifter.process (input.data(), 180.0f, output.data());
            total += outLen;

            if (! c.pattern.empty())
            {
                ASSERT_EQ (outLen, c.pattern[at ((chunk - 1) % static_cast<int> (c.pattern.size()))]) << "chunk " << chunk;
            }

            ASSERT_LE (outLen, shifter.overlapAdder.maxOutputLength);
            ASSERT_TRUE (outLen == static_cast<int> (std::floor (perChunk)) || outLen == static_cast<int> (std::ceil (perChunk)))
                << "chunk " << chunk << " gave " << outLen;
            const double behind = chunk * perChunk - static_cast<double> (total);
            ASSERT_GT (behind, -0.01) << "chunk " << chunk;
            ASSERT_LT (behind, 1.01) << "chunk " << chunk;
            ASSERT_GE (shifter.lengthCarry, 0.0f);
            ASSERT_LT (shifter.lengthCarry, 1.0f);
        }
    }
}

// n x stretch + carry is below 2n + 1 exactly, but in single precision a carry
// just under 1 rounds it up to 2n + 1, one sample more than the buffers that
// take the output hold.
TEST (TransPitchTest, OutputNeverPassesItsLargestLengthWhenTheCarryRoundsUp)
{
    for (const float carry : { 1.0f - 0x1p-15f, std::nextafter (1.0f, 0.0f) })
    {
        auto shifter = makeShifter ({ 256 });
        const int longest = shifter.overlapAdder.maxOutputLength;
        ASSERT_EQ (longest, 512);
        shifter.lengthRatio = 2.0f;
        shifter.lengthCarry = carry;

        HarmonicTone tone (180.0, shifter.oversampledRate);
        std::vector<float> input (256);
        std::vector<float> output (at (longest + 8), -7.0f);
        long long total = 0;
        for (int chunk = 0; chunk < 20; ++chunk)
        {
            tone.fill (input);
            const int outLen = shifter.process (input.data(), 180.0f, output.data());
            ASSERT_LE (outLen, longest) << "chunk " << chunk;
            total += outLen;
            for (int k = longest; k < longest + 8; ++k)
                ASSERT_EQ (output[at (k)], -7.0f) << "written past the largest output, sample " << k;
        }
        // The sample that did not fit is owed, not lost or doubled.
        EXPECT_EQ (total, 20 * 512);
        EXPECT_LE (shifter.lengthCarry, 1.0f);

        shifter.lengthRatio = 1.5f;
        tone.fill (input);
        EXPECT_EQ (shifter.process (input.data(), 180.0f, output.data()), 385);
    }
}

// One-sample chunks at a short length ratio emit nothing every other chunk;
// at a device rate of 4000 Hz with the upper limit at 2000 Hz the first
// low-latency grain is one sample long. Both paths must stay inside their
// buffers (the sanitizer builds check the accesses) and keep the running sum.
TEST (TransPitchTest, OneSampleChunksAndOneSamplePeriodsStayInsideTheirBuffers)
{
    {
        auto shifter = makeShifter ({ 1 });
        shifter.lengthRatio = 0.5f;
        HarmonicTone tone (180.0, shifter.oversampledRate);
        std::vector<float> input (1), output (at (shifter.overlapAdder.maxOutputLength));
        int total = 0, empty = 0;
        for (int chunk = 0; chunk < 4000; ++chunk)
        {
            tone.fill (input);
            const int outLen = shifter.process (input.data(), 180.0f, output.data());
            total += outLen;
            empty += outLen == 0 ? 1 : 0;
            ASSERT_TRUE (outLen == 0 || std::isfinite (output[0])) << chunk;
        }
        EXPECT_EQ (total, 2000);
        EXPECT_EQ (empty, 2000);
    }

    for (const bool lowLatency : { true, false })
    {
        auto shifter = makeShifter ({ 64, 4000, lowLatency, 50.0f, 2000.0f });
        std::vector<float> input (64), output (at (shifter.overlapAdder.maxOutputLength));
        HarmonicTone tone (1000.0, 4000.0);
        tone.fill (input);
        for (int chunk = 0; chunk < 50; ++chunk)
        {
            tone.fill (input);
            const int outLen = shifter.process (input.data(), 1900.0f, output.data());
            for (int k = 0; k < outLen; ++k)
                ASSERT_TRUE (std::isfinite (output[at (k)])) << k;
        }
    }
}

//==============================================================================
// Whatever the ratios do from chunk to chunk, the part of the accumulator that
// moved out must come back as silence, or old grains would be emitted twice.
TEST (TransPitchTest, AccumulatorTailIsClearAfterEveryChunk)
{
    for (const bool lowLatency : { false, true })
    {
        SCOPED_TRACE (lowLatency ? "low latency" : "normal");
        auto shifter = makeShifter ({ 256, 48000, lowLatency });

        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const float lengthRatios[] = { 0.5f, 1.37f, 2.0f, 0.77f, 1.0f };
        const float transRatios[] = { 0.25f, 4.0f, 1.0f, 1.9f };
        const float pitches[] = { 51.0f, 799.0f, 210.0f, 90.0f };

        std::vector<float> input (256), output (at (shifter.overlapAdder.maxOutputLength));
        const auto& accumulator = shifter.overlapAdder.accumulator;
        bool sawSound = false;

        for (int chunk = 0; chunk < 300; ++chunk)
        {
            for (auto& x : input)
                x = noise (random);
            shifter.lengthRatio = lengthRatios[at (chunk / 7 % 5)];
            shifter.transRatio = transRatios[at (chunk / 5 % 4)];

            const int outLen = shifter.process (input.data(), pitches[at (chunk / 11 % 4)], output.data());
            ASSERT_TRUE (allZero (accumulator.data + accumulator.size - at (outLen), at (outLen))) << "chunk " << chunk;
            sawSound = sawSound || ! allZero (output.data(), at (outLen));
        }
        EXPECT_TRUE (sawSound);
    }
}

//==============================================================================
// In normal mode the first analysis mark comes before the initial previous
// mark has been reached, so its grain is empty; nothing is heard before the
// second mark cuts a real grain.
TEST (TransPitchTest, NormalModeIsSilentUntilTheSecondAnalysisMark)
{
    struct Case
    {
        int factor, n;
    };

    for (const auto c : { Case { 1, 16 }, Case { 1, 64 }, Case { 4, 64 }, Case { 16, 256 } })
    {
        SCOPED_TRACE (testing::Message() << "oversampling " << c.factor << ", n " << c.n);
        ShifterSetup setup { c.n, 48000 * c.factor, false };
        auto shifter = makeShifter (setup);
        ASSERT_EQ (shifter.analysisDelay, 512 * c.factor);

        HarmonicTone tone (220.0, setup.rate);
        std::vector<float> input (at (c.n)), output (at (shifter.overlapAdder.maxOutputLength));

        int marks = 0, secondMarkChunk = -1, firstSoundChunk = -1;
        for (int chunk = 0; chunk < 400 && firstSoundChunk < 0; ++chunk)
        {
            tone.fill (input);
            const int lastMarkBefore = shifter.lastMark;
            const int outLen = shifter.process (input.data(), 220.0f, output.data());

            // A period spans more than one chunk here, so a chunk holds at most one mark.
            if (shifter.lastMark != lastMarkBefore - c.n)
            {
                ++marks;
                if (marks == 1)
                {
                    EXPECT_EQ (shifter.grainBuilder.grainHalfLength, 0) << "the first grain must be empty";
                }
                if (marks == 2)
                {
                    secondMarkChunk = chunk;
                    EXPECT_GT (shifter.grainBuilder.grainHalfLength, 0);
                }
            }

            if (! allZero (output.data(), at (outLen)))
                firstSoundChunk = chunk;
        }

        ASSERT_GE (secondMarkChunk, 0);
        EXPECT_GT (firstSoundChunk, secondMarkChunk);
        // The grain lands maxPeriod samples late; it must show up soon after.
        EXPECT_LE (firstSoundChunk, secondMarkChunk + 2 * shifter.maxPeriod / c.n + 1);
    }
}

// Without the pre-roll the first grain is the stretch from the chunk's first
// analysis position up to the first mark.
TEST (TransPitchTest, LowLatencyFirstGrainRunsFromTheChunkStartToTheFirstMark)
{
    const int n = 16;
    auto shifter = makeShifter ({ n, 48000, true });
    HarmonicTone tone (220.0, 48000.0);
    std::vector<float> input (at (n)), output (at (2 * n));

    // Chunks before the first mark only move the initial mark back.
    int chunks = 0;
    for (int expected = shifter.lastMark - n; chunks < 100; expected -= n)
    {
        tone.fill (input);
        shifter.process (input.data(), 220.0f, output.data());
        ++chunks;
        if (shifter.lastMark != expected)
            break;
    }

    // The mark's position in the history of the chunk that found it, counted
    // from the first analysis position of the first chunk.
    const int sinceStart = shifter.lastMark + n - shifter.historyMargin + (chunks - 1) * n;
    ASSERT_GT (chunks, 1);
    ASSERT_GT (sinceStart, 0);
    EXPECT_EQ (shifter.grainBuilder.grainHalfLength, sinceStart);
}

//==============================================================================
// With both ratios at 1 and a period whose phase steps are exact in binary,
// analysis and synthesis marks coincide, the Hann grains of two periods overlap
// by half and add up to (almost) one, and the output is the input delayed by
// the pre-roll, the accumulator offset and one period.
TEST (TransPitchTest, UnityRatiosReconstructTheDelayedInput)
{
    const int period = 256; // 187.5 Hz at 48 kHz
    // The first chunk glides from 197.5 Hz, which leaves the marks clear of
    // the phase threshold, so they then stay exactly one period apart.
    ShifterSetup setup { 128, 48000, false, 75.0f, 320.0f };
    auto shifter = makeShifter (setup);

    HarmonicTone reference (187.5, 48000.0);
    std::vector<float> input (160 * 128);
    reference.fill (input);

    std::vector<float> output;
    std::vector<float> chunkOut (256);
    for (std::size_t begin = 0; begin + 128 <= input.size(); begin += 128)
    {
        const int outLen = shifter.process (input.data() + begin, 187.5f, chunkOut.data());
        ASSERT_EQ (outLen, 128);
        output.insert (output.end(), chunkOut.begin(), chunkOut.begin() + outLen);
    }

    const int delay = shifter.analysisDelay + shifter.maxPeriod + period;
    ASSERT_EQ (delay, 512 + 640 + 256);
    ASSERT_GT (output.size(), at (delay + 6000));
    float worst = 0.0f;
    for (std::size_t t = 6000; t < output.size(); ++t)
        worst = std::max (worst, std::abs (output[t] - input[t - at (delay)]));
    EXPECT_LT (worst, 0.02f); // the tone peaks near 1.6
}

//==============================================================================
struct PeriodCase
{
    bool lowLatency;
    float transRatio;
};

// Keeps the listed test parameters readable (and free of padding bytes).
void PrintTo (const PeriodCase& c, std::ostream* os)
{
    *os << (c.lowLatency ? "low latency" : "normal") << ", ratio " << c.transRatio;
}

class TransPitchPeriodTest : public testing::TestWithParam<PeriodCase>
{
};

// A steady tone at 200 Hz resynthesised at transRatio r must repeat every
// 1/r of the input period.
TEST_P (TransPitchPeriodTest, OutputPeriodIsTheInputPeriodOverTheRatio)
{
    const auto [lowLatency, r] = GetParam();
    auto shifter = makeShifter ({ 256, 48000, lowLatency });
    shifter.transRatio = r;

    const auto output = runTone (shifter, 200.0, 200.0f, 200);
    ASSERT_EQ (output.size(), at (200 * 256));

    // A steady stretch well after the start: 200 Hz times the ratio.
    const double expected = 200.0 * r;
    const double measured = vtest::measurePitch (output.data() + 20000, 16384, 48000.0);
    EXPECT_NEAR (measured, expected, 0.01 * expected);
}

INSTANTIATE_TEST_SUITE_P (TransPitch, TransPitchPeriodTest,
                          testing::Values (PeriodCase { false, 0.5f }, PeriodCase { false, 0.8f }, PeriodCase { false, 1.0f },
                                           PeriodCase { false, 1.25f }, PeriodCase { false, 1.5f }, PeriodCase { false, 2.0f },
                                           PeriodCase { true, 0.5f }, PeriodCase { true, 1.0f }, PeriodCase { true, 1.5f },
                                           PeriodCase { true, 2.0f }),
                          [] (const testing::TestParamInfo<PeriodCase>& caseInfo)
                          {
                              return std::string (caseInfo.param.lowLatency ? "LowLatency" : "Normal") + "Ratio"
                                     + std::to_string (static_cast<int> (std::lround (caseInfo.param.transRatio * 100.0f)));
                          });

//==============================================================================
TEST (TransPitchGrainTest, CrossFadeMixesMirroredPairsTowardsEachOther)
{
    FlexibleTransPitch::GrainBuilder builder (true, 32);
    for (int k = 0; k < 32; ++k)
        builder.segmentBuffer[at (k)] = static_cast<float> (k);

    builder.crossFadeSegment (20); // fade = round (20 x 0.15) = 3

    struct Pair
    {
        int lower, upper;
        float weight;
    };
    for (const auto p : { Pair { 2, 17, 0.0f }, Pair { 1, 18, 1.0f / 6.0f }, Pair { 0, 19, 1.0f / 3.0f } })
    {
        SCOPED_TRACE (testing::Message() << "pair " << p.lower << ", " << p.upper);
        const auto a = static_cast<float> (p.lower), b = static_cast<float> (p.upper);
        EXPECT_NEAR (builder.segmentBuffer[at (p.lower)], (1.0f - p.weight) * a + p.weight * b, 1.0e-5f);
        EXPECT_NEAR (builder.segmentBuffer[at (p.upper)], (1.0f - p.weight) * b + p.weight * a, 1.0e-5f);
    }

    // Between the fades and past the segment nothing moves.
    for (int k = 3; k < 17; ++k)
        EXPECT_EQ (builder.segmentBuffer[at (k)], static_cast<float> (k)) << k;
    for (int k = 20; k < 32; ++k)
        EXPECT_EQ (builder.segmentBuffer[at (k)], static_cast<float> (k)) << k;
}

TEST (TransPitchGrainTest, ShortSegmentsStillFadeTwoPairs)
{
    // L = 6 gives round (0.9) = 1, raised to 2: the outer pair moves by 1/4.
    FlexibleTransPitch::GrainBuilder builder (true, 8);
    for (int k = 0; k < 8; ++k)
        builder.segmentBuffer[at (k)] = static_cast<float> (k);
    builder.crossFadeSegment (6);

    const float expected[] = { 0.75f * 0.0f + 0.25f * 5.0f, 1.0f, 2.0f, 3.0f, 4.0f, 0.75f * 5.0f + 0.25f * 0.0f };
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ (builder.segmentBuffer[at (k)], expected[k]) << k;
}

TEST (TransPitchGrainTest, OneSampleSegmentIsLeftAsItIs)
{
    // The segment buffer holds exactly one sample, so a sanitizer build sees
    // any access before or after it.
    FlexibleTransPitch::GrainBuilder builder (true, 1);
    builder.segmentBuffer[0] = 0.75f;
    builder.crossFadeSegment (1);
    EXPECT_EQ (builder.segmentBuffer[0], 0.75f);
}

TEST (TransPitchGrainTest, GrainsAreCutAroundThePreviousMarkOrFromTheLastPeriod)
{
    const int maxPeriod = 50, historyLength = 300;
    std::vector<float> history (at (historyLength));
    for (int k = 0; k < historyLength; ++k)
        history[at (k)] = 1.0f + 0.01f * static_cast<float> (k);

    struct Case
    {
        const char* name;
        bool lowLatency;
        int mark, previousMark, halfLength, firstSample;
    };

    const Case cases[] = {
        // Two periods centred on the previous mark, ending at the current one.
        { "normal", false, 200, 160, 40, 120 },
        { "normal, period clamped to maxPeriod", false, 260, 180, 50, 130 },
        // The period from the previous mark up to the current one, twice.
        { "low latency", true, 200, 160, 40, 160 },
        { "low latency, period clamped to maxPeriod", true, 260, 180, 50, 180 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FlexibleTransPitch::GrainBuilder builder (c.lowLatency, maxPeriod);
        builder.cutGrain (history.data(), historyLength, c.mark, c.previousMark);

        const int L = c.halfLength;
        ASSERT_EQ (builder.grainHalfLength, L);
        const int fade = c.lowLatency ? static_cast<int> (std::round (L * 0.15f)) : 0;
        for (int k = 0; k < 2 * L; ++k)
        {
            // Low latency: only the samples between the cross-fades keep their value.
            const int offset = c.lowLatency ? k % L : k;
            if (offset < fade || offset >= L - fade)
                continue;
            EXPECT_NEAR (builder.grainBuffer[at (k)], hann (k, 2 * L) * history[at (c.firstSample + offset)], 1.0e-5f) << k;
        }
        if (c.lowLatency) // both halves carry the same faded period
        {
            for (int k = 1; k < L - 1; ++k) // skip the window's zero ends
                EXPECT_NEAR (builder.grainBuffer[at (k)] / hann (k, 2 * L), builder.grainBuffer[at (k + L)] / hann (k + L, 2 * L), 1.0e-3f) << k;
        }
        for (int k = 2 * L; k < 2 * maxPeriod; ++k)
            EXPECT_EQ (builder.grainBuffer[at (k)], 0.0f) << k;
    }
}

TEST (TransPitchGrainTest, MarkBeforeThePreviousOneKeepsTheOldGrain)
{
    for (const bool lowLatency : { false, true })
    {
        FlexibleTransPitch::GrainBuilder builder (lowLatency, 50);
        std::vector<float> history (300, 1.0f);
        builder.cutGrain (history.data(), 300, 200, 170);
        const std::vector<float> before (builder.grainBuffer.begin(), builder.grainBuffer.end());

        for (const int previousMark : { 220, 200 }) // one in the future, one on the mark itself
        {
            builder.cutGrain (history.data(), 300, 200, previousMark);
            EXPECT_EQ (builder.grainHalfLength, 0);
            EXPECT_TRUE (std::equal (before.begin(), before.end(), builder.grainBuffer.begin()));
        }
    }
}

// A pitch a hair above the lower limit can put two marks maxPeriod + 1 apart
// (float phase); the previous mark then lies one sample short of a whole half
// grain from the start of the history. The grain must still come from inside it.
TEST (TransPitchGrainTest, OverlongPeriodStaysInsideTheHistory)
{
    const int maxPeriod = 800, historyLength = 512 + 256 + 2 * maxPeriod;
    std::vector<float> guarded (at (historyLength + 1), 0.5f);
    guarded[0] = std::numeric_limits<float>::quiet_NaN(); // the float just before the history
    const float* history = guarded.data() + 1;

    FlexibleTransPitch::GrainBuilder builder (false, maxPeriod);
    const int mark = 2 * maxPeriod; // first analysis position of a chunk
    builder.cutGrain (history, historyLength, mark, mark - (maxPeriod + 1));

    EXPECT_EQ (builder.grainHalfLength, maxPeriod);
    for (int k = 0; k < 2 * maxPeriod; ++k)
        ASSERT_TRUE (std::isfinite (builder.grainBuffer[at (k)])) << k;
}
