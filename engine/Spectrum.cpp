#include "engine/Spectrum.h"

#include "shared/velk/simd/vector.h"

namespace
{
std::size_t lengthOf (int order) { return std::size_t { 1 } << order; }
} // namespace

Spectrum::Spectrum (int frameOrder, int transformOrder)
    : windowOrder (frameOrder),
      fftOrder (transformOrder),
      windowSize (1 << frameOrder),
      fftSize (1 << transformOrder),
      fft (transformOrder),
      window (lengthOf (frameOrder)),
      real (lengthOf (transformOrder)),
      imag (lengthOf (transformOrder)),
      windowed (lengthOf (transformOrder))
{
    const auto n = window.size;

    velk::simd::set (1.0f, window.data, n);
    velk::simd::apply_hamming (window.data, n);

    // Both sums come from the unscaled window.
    const float sum = velk::simd::sum (window.data, n);
    const float dot = velk::simd::dot (window.data, window.data, n);

    // Scaling by the transform length rather than the frame length makes a DC
    // frame of 1 come out at N in bin 0 before the halving.
    const float mean = sum / static_cast<float> (fftSize);
    velk::simd::scale (window.data, 1.0f / mean, n);

    scale = (dot / static_cast<float> (fftSize)) / (mean * mean);
}

void Spectrum::transform (const velk::container::fixed_array<float>& frame,
                          velk::container::fixed_array<float>& output,
                          bool decibels) noexcept
{
    const auto half = static_cast<std::size_t> (fftSize / 2);

    velk::simd::multiply (window.data, frame.data, windowed.data, window.size);
    fft.forward (windowed.data, real.data, imag.data);

    float* const out = output.data;
    velk::simd::magnitude (real.data, imag.data, out, half);

    // DC has no mirror image among the negative frequencies, unlike every other bin.
    out[0] *= 0.5f;

    if (decibels)
    {
        const float gain = static_cast<float> (1 << (fftOrder - windowOrder))
                           / (static_cast<float> (fftSize) * scale) * 2.0f;
        velk::simd::scale (out, gain, half);
        velk::simd::log10 (out, out, half);
        velk::simd::scale (out, 20.0f, half);
    }
}
