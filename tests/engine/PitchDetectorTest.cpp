#include "engine/FlexiblePitchDetector.h"

#include "shared/velk/simd/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int rate = 48000;
constexpr int chunk = 256;

// Eight harmonics falling 6 dB per octave, like a sung vowel.
std::vector<float> harmonicTone (float f0, int sampleRate, int length)
{
    const double pi = 3.14159265358979323846;
    std::vector<float> x (static_cast<std::size_t> (length));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double s = 0.0;
        for (int k = 1; k <= 8; ++k)
            s += std::sin (2.0 * pi * f0 * k * static_cast<double> (i) / sampleRate) / k;
        x[i] = static_cast<float> (0.2 * s);
    }
    return x;
}

std::unique_ptr<FlexiblePitchDetector> makeDetector (float lowHz = 50.0f, float highHz = 800.0f, int sampleRate = rate,
                                                     int windowOrder = 10, int fftOrder = 12)
{
    return std::make_unique<FlexiblePitchDetector> (windowOrder, fftOrder, sampleRate, lowHz, highHz, (lowHz + highHz) * 0.5f);
}

// Pitches returned chunk by chunk.
std::vector<float> feed (FlexiblePitchDetector& detector, const std::vector<float>& x, int chunkSize = chunk)
{
    std::vector<float> pitches;
    for (std::size_t p = 0; p + static_cast<std::size_t> (chunkSize) <= x.size(); p += static_cast<std::size_t> (chunkSize))
        pitches.push_back (detector.process (x.data() + p, chunkSize));
    return pitches;
}

// A constant whose level, computed the detector's way (the RMS of a constant
// is its magnitude), is exactly `db`.
float constantAtLevel (float db)
{
    float c = std::pow (10.0f, db / 20.0f);
    for (int step = 0; step < 10000 && 20.0f * std::log10 (c) != db; ++step)
        c = std::nextafter (c, 20.0f * std::log10 (c) < db ? 1.0f : 0.0f);
    return c;
}
} // namespace

TEST (PitchDetector, TracksHarmonicToneWithinOnePercent)
{
    for (float f0 : { 80.0f, 100.0f, 120.0f, 150.0f, 200.0f, 300.0f, 450.0f, 700.0f })
    {
        SCOPED_TRACE (testing::Message() << "f0 " << f0);
        auto detector = makeDetector();
        const auto pitches = feed (*detector, harmonicTone (f0, rate, rate / 2));

        // From the ninth chunk on the long frame holds only the tone.
        std::vector<float> steady (pitches.begin() + 8, pitches.end());
        for (auto p : steady)
            ASSERT_NEAR (p, f0, 0.02f * f0); // no octave or harmonic slips

        std::nth_element (steady.begin(), steady.begin() + static_cast<long> (steady.size() / 2), steady.end());
        EXPECT_NEAR (steady[steady.size() / 2], f0, 0.01f * f0);
        EXPECT_NEAR (pitches.back(), f0, 0.01f * f0);
        EXPECT_FALSE (detector->pitchMissing);
    }
}

TEST (PitchDetector, SilenceHoldsThePitch)
{
    auto detector = makeDetector (50.0f, 800.0f);
    const std::vector<float> silence (static_cast<std::size_t> (rate / 4), 0.0f);

    for (auto p : feed (*detector, silence))
        ASSERT_EQ (p, 425.0f);
    EXPECT_EQ (detector->inputLevelDb.load(), -100.0f);
    EXPECT_EQ (detector->zeroCrossCount.load(), 0);

    // After a tone, once the level window has emptied, silence keeps the last
    // accepted pitch.
    feed (*detector, harmonicTone (200.0f, rate, rate / 4));
    const std::vector<float> fadeOut (static_cast<std::size_t> (detector->levelSize), 0.0f);
    const float held = feed (*detector, fadeOut).back();
    ASSERT_TRUE (50.0f < held && held < 800.0f);
    EXPECT_EQ (detector->inputLevelDb.load(), -100.0f);
    for (auto p : feed (*detector, silence))
        ASSERT_EQ (p, held);
}

TEST (PitchDetector, QuietGateOpensAtMinusFiftyDecibels)
{
    struct Case
    {
        float db;
        bool passes;
    };
    const Case cases[] = {
        { -50.0f, true },
        { std::nextafter (-50.0f, -100.0f), false },
        { -60.0f, false },
        { -20.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.db << " dB");
        auto detector = makeDetector();
        detector->zeroCrossCount = 999;
        detector->pitchMissing = false;

        // One whole level window of a constant.
        const std::vector<float> x (static_cast<std::size_t> (detector->levelSize), constantAtLevel (c.db));
        const float returned = detector->process (x.data(), static_cast<int> (x.size()));

        ASSERT_EQ (detector->inputLevelDb.load(), c.db);
        EXPECT_EQ (detector->zeroCrossCount.load() != 999, c.passes);
        EXPECT_EQ (detector->pitchMissing, c.passes); // a constant carries no pitch
        EXPECT_EQ (returned, 425.0f);
    }
}

TEST (PitchDetector, LevelCountsOnlyTheFirstLevelWindowOfALongChunk)
{
    auto detector = makeDetector();
    const auto window = static_cast<std::size_t> (detector->levelSize);

    std::vector<float> x (2 * window, 0.0f);
    std::fill (x.begin() + static_cast<long> (window), x.end(), 0.5f);
    detector->process (x.data(), static_cast<int> (x.size()));
    EXPECT_EQ (detector->inputLevelDb.load(), -100.0f);

    std::fill (x.begin(), x.begin() + static_cast<long> (window), 0.5f);
    detector->process (x.data(), static_cast<int> (x.size()));
    EXPECT_NEAR (detector->inputLevelDb.load(), 20.0f * std::log10 (0.5f), 1e-4f);
}

TEST (PitchDetector, PeakCountAboveTheThresholdHoldsThePitch)
{
    // One chunk that fills every ring: one estimate.
    const auto tone = harmonicTone (200.0f, rate, 2048);

    auto probe = makeDetector();
    probe->process (tone.data(), static_cast<int> (tone.size()));
    const int count = probe->zeroCrossCount.load();
    ASSERT_GT (count, 0);
    ASSERT_LE (count, 15);

    struct Case
    {
        int threshold;
        bool detects;
    };
    for (auto c : { Case { count, true }, Case { count - 1, false }, Case { 0, false }, Case { 15, true } })
    {
        SCOPED_TRACE (testing::Message() << "threshold " << c.threshold << ", count " << count);
        auto detector = makeDetector();
        detector->zeroCrossThreshold = c.threshold;
        const float p = detector->process (tone.data(), static_cast<int> (tone.size()));

        EXPECT_EQ (detector->zeroCrossCount.load(), count);
        EXPECT_EQ (detector->pitchMissing, ! c.detects);
        if (c.detects)
            EXPECT_NEAR (p, 200.0f, 2.0f);
        else
            EXPECT_EQ (p, 425.0f);
    }
}

TEST (PitchDetector, PitchEqualToALimitIsNeverAccepted)
{
    // A limit moved by one float step changes nothing but the acceptance test,
    // so a limit placed exactly on a pitch that is accepted just inside it
    // must turn that pitch away. Tones below 100 Hz keep the short refinement
    // out of the way.
    struct Case
    {
        const char* name;
        float f0, low, high;
        bool lowerLimit;
    };
    const Case cases[] = {
        { "lower", 80.0f, 64.0f, 800.0f, true },
        { "upper", 90.0f, 50.0f, 95.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tone = harmonicTone (c.f0, rate, 2048);
        const float initial = 60.0f;
        auto detect = [&] (float low, float high)
        {
            FlexiblePitchDetector detector (10, 12, rate, low, high, initial);
            return detector.process (tone.data(), static_cast<int> (tone.size()));
        };
        auto justInside = [&] (float f)
        {
            return c.lowerLimit ? detect (std::nextafter (f, 0.0f), c.high) : detect (c.low, std::nextafter (f, 1.0e6f));
        };

        float f = detect (c.low, c.high);
        bool settled = false;
        for (int round = 0; round < 8 && ! settled; ++round)
        {
            const float g = justInside (f);
            settled = g == f;
            f = g;
        }
        ASSERT_TRUE (settled);
        ASSERT_NEAR (f, c.f0, 0.01f * c.f0);

        EXPECT_EQ (c.lowerLimit ? detect (f, c.high) : detect (c.low, f), initial);
    }
}

TEST (PitchDetector, FlatBandGivesNoPitchAndNoNaN)
{
    // An impulse at the oldest sample of the long frame has the same magnitude
    // in every bin, so the band's maximum equals its minimum.
    auto detector = makeDetector();
    std::vector<float> x (static_cast<std::size_t> (detector->longSize), 0.0f);
    x[0] = 1.0f;
    detector->zeroCrossCount = 7;

    const float p = detector->process (x.data(), static_cast<int> (x.size()));

    ASSERT_GE (detector->inputLevelDb.load(), -50.0f);
    EXPECT_EQ (p, 425.0f);
    EXPECT_EQ (detector->pitch, 425.0f);
    EXPECT_TRUE (detector->pitchMissing);
    EXPECT_EQ (detector->zeroCrossCount.load(), 0);

    // The next tone is still found.
    EXPECT_NEAR (feed (*detector, harmonicTone (200.0f, rate, rate / 4)).back(), 200.0f, 2.0f);
}

TEST (PitchDetector, FlatLagFunctionIsRejected)
{
    auto detector = makeDetector();
    std::fill (detector->lagReal.begin(), detector->lagReal.end(), 0.0f);

    EXPECT_FALSE (detector->lagFunction());
    for (auto v : detector->lagReal)
        ASSERT_FALSE (std::isnan (v));
}

TEST (PitchDetector, BandIsNormalisedAndMirroredBeforeTheLagTransform)
{
    // A threshold below any count stops the estimate right after the peak
    // count, leaving the mirrored band in lagReal.
    auto detector = makeDetector (50.0f, 800.0f);
    detector->zeroCrossThreshold = -1;
    const auto N = static_cast<std::size_t> (detector->lagSize);
    const auto H = N / 2;

    for (std::size_t k = 0; k < H; ++k)
        detector->magnitude[k] = 1.0f + static_cast<float> ((k * 37) % 101);
    detector->estimatePitch();

    // Bins of 50 Hz and of twice 800 Hz at 48000 Hz with 8192 points.
    const std::size_t lowBin = 8, highBin = 273;
    float mn = detector->magnitude[lowBin], mx = mn;
    for (std::size_t k = lowBin; k < highBin; ++k)
    {
        mn = std::min (mn, detector->magnitude[k]);
        mx = std::max (mx, detector->magnitude[k]);
    }

    for (std::size_t k = 0; k < H; ++k)
    {
        const float expected = k >= lowBin && k < highBin ? (detector->magnitude[k] - mn) / (mx - mn) : 0.0f;
        ASSERT_FLOAT_EQ (detector->lagReal[k], expected) << "bin " << k;
        ASSERT_EQ (detector->lagReal[N - 1 - k], detector->lagReal[k]) << "bin " << k; // not N - k
    }
    EXPECT_TRUE (detector->pitchMissing);
    EXPECT_EQ (detector->pitch, 425.0f);
}

TEST (PitchDetector, LagFunctionMatchesComplexTransforms)
{
    auto detector = makeDetector();
    const auto N = static_cast<std::size_t> (detector->lagSize);
    const auto H = N / 2;

    // A band of random magnitudes, mirrored the detector's way (k with N - 1 - k).
    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
    std::vector<float> band (H, 0.0f);
    for (std::size_t k = 8; k < 273; ++k)
        band[k] = uniform (random);
    for (std::size_t k = 0; k < H; ++k)
        detector->lagReal[k] = detector->lagReal[N - 1 - k] = band[k];

    // The lag function by its definition on complex transforms: inverse twice,
    // each time of the real part with a zeroed imaginary part, then keep the
    // N / 32 lags at each end, forward, and normalise the real part.
    velk::simd::ipp::fft<float> complexFft (detector->lagOrder);
    std::vector<float> re (detector->lagReal.begin(), detector->lagReal.end()), im (N);
    for (int pass = 0; pass < 2; ++pass)
    {
        std::fill (im.begin(), im.end(), 0.0f);
        complexFft.inverse (re.data(), im.data());
    }
    std::fill (re.begin() + static_cast<long> (N / 32), re.end() - static_cast<long> (N / 32), 0.0f);
    std::fill (im.begin(), im.end(), 0.0f);
    complexFft.forward (re.data(), im.data());
    const auto [mn, mx] = std::minmax_element (re.begin(), re.end());
    const float lo = *mn, span = *mx - *mn;

    ASSERT_TRUE (detector->lagFunction());
    for (std::size_t m = 0; m < N; ++m)
        ASSERT_NEAR (detector->lagReal[m], (re[m] - lo) / span, 1e-5f) << "lag " << m;
}

TEST (PitchDetector, ClimbToPeak)
{
    struct Case
    {
        const char* name;
        std::vector<float> values;
        int H, start, index;
        bool found;
    };
    const Case cases[] = {
        { "already on a peak", { 0, 1, 3, 2, 0, 0 }, 5, 2, 2, true },
        { "rises to the right", { 0, 1, 2, 5, 1, 0 }, 5, 1, 3, true },
        { "rises to the left", { 0, 6, 4, 2, 1, 0 }, 5, 3, 1, true },
        { "left wins even when the right is higher", { 0, 5, 1, 9, 0, 0 }, 5, 2, 1, true },
        { "plateau with the right neighbour", { 0, 2, 2, 1, 0, 0 }, 5, 1, 1, true },
        { "plateau with the left neighbour", { 0, 3, 3, 1, 0, 0 }, 5, 2, 2, true },
        { "walks off the left edge", { 9, 5, 3, 1, 0, 0 }, 5, 3, 0, false },
        { "walks off the right edge", { 0, 1, 2, 3, 4, 5 }, 5, 1, 5, false },
        { "starts at 0", { 0, 5, 0, 0, 0, 0 }, 5, 0, 0, false },
        { "starts at H", { 0, 5, 0, 0, 0, 0 }, 5, 5, 5, false },
        { "starts below 0", { 0, 5, 0, 0, 0, 0 }, 5, -3, -3, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = FlexiblePitchDetector::climbToPeak (c.values.data(), c.H, c.start);
        EXPECT_EQ (result.index, c.index);
        EXPECT_EQ (result.found, c.found);
    }
}

TEST (PitchDetector, ParabolicVertex)
{
    struct Case
    {
        const char* name;
        std::vector<float> values;
        int index;
        float vertex;
    };
    const Case cases[] = {
        { "symmetric", { 0, 1, 2, 1, 0 }, 2, 2.0f },
        { "leaning right", { 0, 1, 3, 2, 0 }, 2, 2.0f + 1.0f / 6.0f },
        { "leaning left", { 0, 2, 3, 1, 0 }, 2, 2.0f - 1.0f / 6.0f },
        { "plateau on the right", { 0, 1, 2, 2, 0 }, 2, 2.5f },
        { "index 0", { 5, 1, 2, 1, 0 }, 0, 1.0f },
        { "index H", { 0, 1, 2, 1, 9 }, 4, 1.0f },
    };
    constexpr int H = 4;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (FlexiblePitchDetector::parabolicVertex (c.values.data(), H, c.index), c.vertex, 1e-5f);
    }

    // Three equal values have no vertex.
    const std::vector<float> flat { 0, 2, 2, 2, 0 };
    EXPECT_FALSE (std::isfinite (FlexiblePitchDetector::parabolicVertex (flat.data(), H, 2)));
}

TEST (PitchDetector, RangesStayInsideTheArraysAtAnyRate)
{
    // Rates and limits where the count range, the valley search or the band
    // would pass the ends of the arrays without clamping.
    struct Case
    {
        int sampleRate, windowOrder, fftOrder;
        float low, high;
    };
    const Case cases[] = {
        { 4000, 10, 12, 50.0f, 2000.0f },    // band up to twice the limit is past the spectrum
        { 8000, 10, 12, 50.0f, 2000.0f },
        { 250000, 10, 12, 50.0f, 800.0f },   // period of the low limit longer than H
        { 384000, 13, 14, 50.0f, 800.0f },
        { 48000, 10, 12, 0.0f, 800.0f },     // a low limit of 0: infinite period
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.low << " to " << c.high << " Hz");
        const float initial = (c.low + c.high) * 0.5f;
        FlexiblePitchDetector detector (c.windowOrder, c.fftOrder, c.sampleRate, c.low, c.high, initial);

        for (float f0 : { 90.0f, 300.0f })
        {
            for (auto p : feed (detector, harmonicTone (f0, c.sampleRate, detector.longSize * 3)))
            {
                ASSERT_TRUE (std::isfinite (p));
                ASSERT_TRUE (p == initial || (c.low < p && p < c.high)) << p;
            }
            EXPECT_GE (detector.zeroCrossCount.load(), 0);
            EXPECT_LE (detector.zeroCrossCount.load(), detector.lagSize);
        }
    }
}

