#pragma once

#include <cstddef>

namespace velk::simd::ipp
{

template <typename T>
class fft;

// Complex FFT of 2^order points on split real/imaginary arrays, in place and
// unnormalised in both directions:
//   forward  X[k] = sum x[m] e^(-2 pi i k m / L)
//   inverse  x[m] = sum X[k] e^(+2 pi i k m / L)
// Plans are made once per size and process (FFTW planning is slow and not
// thread-safe) and shared by every instance of that size. Construct on the
// message thread; forward/inverse are safe on any thread, allocate nothing
// and take no lock.
template <>
class fft<float>
{
public:
    explicit fft (int order);

    void forward (float* real, float* imag) const noexcept;
    void inverse (float* real, float* imag) const noexcept;

    int order = 0;
    std::size_t length = 0;

private:
    const void* plans = nullptr; // owned by the process-wide plan registry
};

template <typename T>
class real_fft;

// Forward transform of 2^order real samples: the bins 0 .. L/2 of the complex
// forward transform above (the rest follow by conjugate symmetry). The input
// is left unchanged.
template <>
class real_fft<float>
{
public:
    explicit real_fft (int order);

    void forward (const float* input, float* real, float* imag) const noexcept;

    int order = 0;
    std::size_t length = 0;

private:
    const void* plans = nullptr;
};

} // namespace velk::simd::ipp
