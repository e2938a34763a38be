#pragma once

#include "shared/velk/container/fixed_array.h"

#include <cstddef>

struct fftwf_plan_s; // FFTW's plan type, kept out of this header

namespace velk::simd::ipp
{

template <typename T>
class fft;

// Complex FFT of 2^order points on split real/imaginary arrays, in place and
// unnormalised in both directions:
//   forward  X[k] = sum x[m] e^(-2 pi i k m / L)
//   inverse  x[m] = sum X[k] e^(+2 pi i k m / L)
// Plans are made once per size and process (FFTW planning is slow and not
// thread-safe) and shared by every instance of that size. A plan only fits
// arrays laid out like the ones it was made on, so each instance transforms in
// its own work buffer and copies in and out; any pair of caller arrays works,
// aligned or not. Construct on the message thread; forward/inverse allocate
// nothing and take no lock. One instance is used by one thread at a time.
template <>
class fft<float>
{
public:
    explicit fft (int order);

    void forward (float* real, float* imag) noexcept;
    void inverse (float* real, float* imag) noexcept;

    int order = 0;
    std::size_t length = 0;

private:
    fftwf_plan_s* plan = nullptr; // owned by the process-wide plan registry
    std::size_t separation = 0; // offset of the imaginary part in workBuffer
    container::fixed_array<float> workBuffer;
};

template <typename T>
class real_fft;

// Forward transform of 2^order real samples: the bins 0 .. L/2 of the complex
// forward transform above (the rest follow by conjugate symmetry). The input
// is left unchanged. Same planning, work-buffer and threading rules as fft.
template <>
class real_fft<float>
{
public:
    explicit real_fft (int order);

    void forward (const float* input, float* real, float* imag) noexcept;

    int order = 0;
    std::size_t length = 0;

private:
    fftwf_plan_s* plan = nullptr;
    std::size_t inputRoom = 0;  // samples reserved for a copied input
    std::size_t outputRoom = 0; // samples reserved for each output part
    container::fixed_array<float> workBuffer;
};

} // namespace velk::simd::ipp
