/*
 * Checks the Spectrum transform against a plain DFT written out in double precision. It covers
 * window length and scaling, which input samples and output entries are touched, bin 0, the
 * all-zero frame in decibels, and agreement on both the linear and the decibel scale. A Spectrum
 * is built from two orders: a window of 2^window samples and a transform of 2^fft points.
 * transform fills fftSize / 2 output entries from the start of a frame.
 */
#include "engine/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Array = velk::container::fixed_array<float>;

// Orders as powers of two: window length 1 << window and transform length 1 << fft, with fft >=
// window in every case used.
struct Orders
{
    int window, fft;
};

// Straight from the definition, in double: symmetric Hamming window scaled to
// add up to N, zero-padded DFT, magnitudes of bins below N / 2 with bin 0
// halved, and the decibel scale by the window's power normalisation.
std::vector<double> directSpectrum (const std::vector<float>& frame, Orders orders, bool decibels)
{
    // Only n frame samples are windowed, and the DFT runs over N points; the N - n padding zeros
    // add nothing, so they are left out of the sums.
    const int n = 1 << orders.window;
    const int N = 1 << orders.fft;
    const double pi = 3.14159265358979323846;

    std::vector<double> w (static_cast<std::size_t> (n));
    double sum = 0.0, dot = 0.0;
    for (int k = 0; k < n; ++k)
    {
        // Symmetric Hamming window: dividing by n - 1 gives both ends 0.54 - 0.46 = 0.08.
        w[static_cast<std::size_t> (k)] = 0.54 - 0.46 * std::cos (2.0 * pi * k / (n - 1));
        sum += w[static_cast<std::size_t> (k)];
        dot += w[static_cast<std::size_t> (k)] * w[static_cast<std::size_t> (k)];
    }
    // Dividing each w by mean makes the window sum to N. For example, n = 16 sums to 0.54 * 16 -
    // 0.46 = 8.18; with N = 64, mean = 8.18 / 64, and w / mean then sums to 64.
    const double mean = sum / N;
    // scale is the mean square of the scaled window w / mean over N points, the power
    // normalisation the decibel formula divides by.
    const double scale = (dot / N) / (mean * mean);

    std::vector<double> out (static_cast<std::size_t> (N / 2));
    for (int bin = 0; bin < N / 2; ++bin)
    {
        double re = 0.0, im = 0.0;
        for (int k = 0; k < n; ++k)
        {
            const double x = w[static_cast<std::size_t> (k)] / mean * frame[static_cast<std::size_t> (k)];
            re += x * std::cos (2.0 * pi * bin * k / N);
            im -= x * std::sin (2.0 * pi * bin * k / N);
        }
        double m = std::hypot (re, im);
        if (bin == 0)
            m *= 0.5;
        if (decibels)
            m = 20.0 * std::log10 (m * 2.0 * (static_cast<double> (N) / n) / (N * scale));
        out[static_cast<std::size_t> (bin)] = m;
    }
    return out;
}

// Sets every element, so a test can tell entries the transform wrote from entries it left alone.
Array filled (std::size_t size, float value)
{
    Array a (size);
    for (auto& x : a)
        x = value;
    return a;
}
} // namespace

// The Spectrum's stored window must already carry the N scaling, for padded and unpadded orders
// alike; the tolerance grows with N.
TEST (Spectrum, ScaledWindowAddsUpToTransformLength)
{
    for (auto orders : { Orders { 4, 6 }, Orders { 10, 10 }, Orders { 10, 12 }, Orders { 11, 13 } })
    {
        SCOPED_TRACE (testing::Message() << "orders " << orders.window << "/" << orders.fft);
        Spectrum spectrum (orders.window, orders.fft);

        double sum = 0.0;
        for (auto w : spectrum.window)
            sum += w;

        EXPECT_NEAR (sum, spectrum.fftSize, 1e-5 * spectrum.fftSize);
        EXPECT_EQ (spectrum.window.size, static_cast<std::size_t> (spectrum.windowSize));
    }
}

TEST (Spectrum, Orders11And13GiveA2048WindowAnd4096Outputs)
{
    Spectrum spectrum (11, 13);
    EXPECT_EQ (spectrum.windowSize, 2048);
    EXPECT_EQ (spectrum.fftSize, 8192);
    EXPECT_EQ (spectrum.window.size, 2048u);

    // A frame longer than the window: only its first 2048 samples count.
    auto frame = filled (8192, 0.0f);
    for (std::size_t k = 0; k < 2048; ++k)
        frame[k] = std::sin (0.05f * static_cast<float> (k));
    for (std::size_t k = 2048; k < frame.size; ++k)
        frame[k] = 1.0e6f;

    // The output is twice the 4096 entries transform should fill; the sentinel shows exactly
    // fftSize / 2 are written and nothing past them.
    const float sentinel = -12345.0f;
    auto output = filled (8192, sentinel);
    spectrum.transform (frame, output, false);

    for (std::size_t k = 0; k < 4096; ++k)
        ASSERT_NE (output[k], sentinel) << "bin " << k;
    for (std::size_t k = 4096; k < output.size; ++k)
        ASSERT_EQ (output[k], sentinel) << "index " << k;

    // 0.05 rad per sample lies near bin 0.05 / (2 pi) * 8192 = 65.2, and a unit
    // sine peaks near N / 2; the 1e6 tail would swamp everything if it had been read.
    std::size_t peak = 0;
    for (std::size_t k = 1; k < 4096; ++k)
        if (output[k] > output[peak])
            peak = k;
    EXPECT_NEAR (static_cast<double> (peak), 65.2, 1.0);
    // The tolerance of 50 allows for leakage, since 65.2 falls between bins 65 and 66.
    EXPECT_NEAR (output[peak], 4096.0f, 50.0f);
}

TEST (Spectrum, AllZeroFrameInDecibelsIsMinusInfinity)
{
    Spectrum spectrum (10, 12);
    // The test relies on a freshly built Array being zeros; every bin must then be exactly
    // -infinity, with no floor clamped in.
    Array frame (1024);
    auto output = filled (2048, 0.0f);

    spectrum.transform (frame, output, true);

    for (std::size_t k = 0; k < output.size; ++k)
        ASSERT_EQ (output[k], -std::numeric_limits<float>::infinity()) << "bin " << k;
}

// {8, 8} adds an unpadded case; bin 0 should read N / 2, for example 2048 for N = 4096, within
// 0.1% of N.
TEST (Spectrum, BinZeroCarriesHalfTheDcTerm)
{
    // The window adds up to N, so a frame of ones has a DC term of N.
    for (auto orders : { Orders { 10, 12 }, Orders { 8, 8 } })
    {
        Spectrum spectrum (orders.window, orders.fft);
        auto frame = filled (static_cast<std::size_t> (spectrum.windowSize), 1.0f);
        Array output (static_cast<std::size_t> (spectrum.fftSize / 2));

        spectrum.transform (frame, output, false);

        EXPECT_NEAR (output[0], 0.5f * static_cast<float> (spectrum.fftSize), 1e-3f * static_cast<float> (spectrum.fftSize));
    }
}

TEST (Spectrum, MatchesDirectTransform)
{
    // The fixed seed gives the same frames on every run, so a failure can be reproduced.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    // Padded (the frame is a quarter of the transform) and unpadded.
    for (auto orders : { Orders { 4, 6 }, Orders { 5, 5 }, Orders { 6, 8 } })
    {
        for (bool decibels : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "orders " << orders.window << "/" << orders.fft << (decibels ? " dB" : " linear"));

            Spectrum spectrum (orders.window, orders.fft);
            std::vector<float> values (static_cast<std::size_t> (spectrum.windowSize));
            Array frame (values.size());
            for (std::size_t k = 0; k < values.size(); ++k)
                frame[k] = values[k] = uniform (random);

            Array output (static_cast<std::size_t> (spectrum.fftSize / 2));
            spectrum.transform (frame, output, decibels);

            const auto expected = directSpectrum (values, orders, decibels);
            // Linear bins are compared within 1e-5 of the largest magnitude, because small bins
            // carry rounding from the float transform; decibel bins use an absolute 1e-3.
            double largest = 0.0;
            for (auto e : expected)
                largest = std::max (largest, std::abs (e));

            for (std::size_t k = 0; k < expected.size(); ++k)
            {
                if (decibels)
                    EXPECT_NEAR (output[k], expected[k], 1e-3) << "bin " << k;
                else
                    EXPECT_NEAR (output[k], expected[k], 1e-5 * largest) << "bin " << k;
            }
        }
    }
}
