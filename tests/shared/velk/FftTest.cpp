/*
 * Checks the float complex and real FFTs against a direct double-precision DFT for lengths 1 to
 * 16384, on arrays that start 64-byte aligned or one float past that. Each complex case runs
 * forward and checks sampled bins, then runs the inverse on that spectrum and checks again. It
 * then confirms that the unscaled round trip gives n times the input. The real case compares bins
 * 0 to n/2 with the complex transform of the same samples and checks that its input stays
 * unchanged.
 */
#include "shared/velk/container/fixed_array.h"
#include "shared/velk/simd/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <random>
#include <vector>

using velk::container::fixed_array;
using velk::simd::ipp::fft;
using velk::simd::ipp::real_fft;

namespace
{
// One bin of the direct DFT in double precision; sign -1 forward, +1 inverse, no scaling.
std::complex<double> directBin (const float* real, const float* imag, std::size_t n, std::size_t k, int sign)
{
    const double pi = 3.14159265358979323846;
    std::complex<double> acc = 0.0;
    for (std::size_t m = 0; m < n; ++m)
    {
        // Reducing k*m modulo n first keeps the angle within one turn, so large lengths lose no
        // precision in the sine and cosine; for n = 8, k = 3, m = 5 the product 15 becomes 7 and
        // the angle is sign times 2π·7/8.
        const double angle = sign * 2.0 * pi * static_cast<double> ((k * m) % n) / static_cast<double> (n);
        acc += std::complex<double> (real[m], imag[m]) * std::complex<double> (std::cos (angle), std::sin (angle));
    }
    return acc;
}

// Small transforms are checked at every bin, large ones at about 64 bins spread
// over the whole range (an odd stride, so odd and even bins both appear).
std::size_t binStride (std::size_t n) { return n <= 64 ? 1 : n / 64 + 1; }

// A fixed seed gives the same samples on every run, so a failing case repeats exactly.
void fillNoise (float* p, std::size_t n, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = distribution (generator);
}

// Error bound for a float FFT of inputs within [-1, 1]: grows with the length.
double tolerance (std::size_t n) { return 2.0e-6 * static_cast<double> (n); }

// The orders checked against the direct transform (13 and 14 are the engine's),
// and where the arrays sit: offset 0 is 64-byte aligned, offset 1 is one float past it.
const int orders[] = { 0, 1, 2, 3, 4, 5, 6, 10, 13, 14 };
const std::size_t offsets[] = { 0, 1 };
} // namespace

TEST (FftTest, ComplexForwardAndInverseMatchTheDirectTransform)
{
    for (const int order : orders)
    {
        for (const std::size_t offset : offsets)
        {
            SCOPED_TRACE (testing::Message() << "order " << order << ", offset " << offset);
            fft<float> transform (order);
            // The length is 2 to the order, so order 0 is the one-point transform and order 14
            // gives 16384 points.
            const std::size_t n = std::size_t { 1 } << order;
            ASSERT_EQ (transform.length, n);

            // One spare float per array lets the data start at offset 1 and still hold n values;
            // fixed_array zero-fills it, which the guard check at the end relies on.
            fixed_array<float> realStore (n + 1), imagStore (n + 1);
            float* real = realStore.data + offset;
            float* imag = imagStore.data + offset;
            fillNoise (real, n, 10u + static_cast<unsigned> (order));
            fillNoise (imag, n, 20u + static_cast<unsigned> (order));
            // Copies of the input, kept for the round-trip check after the transforms have
            // overwritten the arrays in place.
            const std::vector<float> x (real, real + n), y (imag, imag + n);

            // For n = 1024 the stride is 1024/64 + 1 = 17, so bins 0, 17, ..., 1020 are checked;
            // expected values are stored in order, so entry i pairs with bin i*stride.
            const auto stride = binStride (n);
            std::vector<std::complex<double>> expectedForward;
            for (std::size_t k = 0; k < n; k += stride)
                expectedForward.push_back (directBin (real, imag, n, k, -1));

            transform.forward (real, imag);
            for (std::size_t k = 0, i = 0; k < n; k += stride, ++i)
            {
                ASSERT_NEAR (real[k], expectedForward[i].real(), tolerance (n)) << "forward bin " << k;
                ASSERT_NEAR (imag[k], expectedForward[i].imag(), tolerance (n)) << "forward bin " << k;
            }

            // The inverse reference is computed from the forward output now held in real and imag,
            // with sign +1 and no division by n.
            std::vector<std::complex<double>> expectedInverse;
            for (std::size_t m = 0; m < n; m += stride)
                expectedInverse.push_back (directBin (real, imag, n, m, +1));

            transform.inverse (real, imag);
            for (std::size_t m = 0, i = 0; m < n; m += stride, ++i)
            {
                ASSERT_NEAR (real[m], expectedInverse[i].real(), tolerance (n)) << "inverse sample " << m;
                ASSERT_NEAR (imag[m], expectedInverse[i].imag(), tolerance (n)) << "inverse sample " << m;
            }

            // Unnormalised both ways: the round trip scales by the length.
            for (std::size_t m = 0; m < n; ++m)
            {
                ASSERT_NEAR (real[m], static_cast<double> (n) * x[m], tolerance (n)) << "round trip " << m;
                ASSERT_NEAR (imag[m], static_cast<double> (n) * y[m], tolerance (n)) << "round trip " << m;
            }

            // The guard element past the arrays is untouched.
            EXPECT_EQ (realStore[offset == 0 ? n : 0], 0.0f);
            EXPECT_EQ (imagStore[offset == 0 ? n : 0], 0.0f);
        }
    }
}

TEST (FftTest, RealForwardMatchesTheComplexTransformAndKeepsItsInput)
{
    for (const int order : orders)
    {
        for (const std::size_t offset : offsets)
        {
            SCOPED_TRACE (testing::Message() << "order " << order << ", offset " << offset);
            const std::size_t n = std::size_t { 1 } << order;
            // Both transforms have the same order, so the complex one can serve as the reference
            // for the real one.
            real_fft<float> transform (order);
            fft<float> complexTransform (order);
            ASSERT_EQ (transform.length, n);

            // The real spectrum of n samples has n/2 + 1 bins (0 through n/2), plus one float for
            // the offset; for order 0 that is a single bin.
            fixed_array<float> inputStore (n + 1), realStore (n / 2 + 2), imagStore (n / 2 + 2);
            float* input = inputStore.data + offset;
            fillNoise (input, n, 30u + static_cast<unsigned> (order));
            const std::vector<float> original (input, input + n);

            transform.forward (input, realStore.data + offset, imagStore.data + offset);
            // The real transform must read its input without writing to it.
            EXPECT_EQ (std::vector<float> (input, input + n), original);

            // im starts zeroed, so the complex reference transforms the real input with no
            // imaginary part.
            fixed_array<float> re (n), im (n);
            std::copy (original.begin(), original.end(), re.data);
            complexTransform.forward (re.data, im.data);

            // For a real input the bins above n/2 are conjugates of lower ones, so only 0 to n/2
            // are compared.
            for (std::size_t k = 0; k <= n / 2; ++k)
            {
                ASSERT_NEAR (realStore.data[offset + k], re[k], tolerance (n)) << "bin " << k;
                ASSERT_NEAR (imagStore.data[offset + k], im[k], tolerance (n)) << "bin " << k;
            }
        }
    }
}

