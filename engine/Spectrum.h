#pragma once

#include "shared/velk/container/fixed_array.h"
#include "shared/velk/simd/fft.h"

// Magnitude spectrum of a frame: Hamming-windowed, zero-padded from
// 2^windowOrder to 2^fftOrder samples, bins 0 .. N/2 - 1 with bin 0 halved,
// optionally in decibels. Built on the message thread; transform() allocates
// nothing and may run on the audio thread.
class Spectrum
{
public:
    Spectrum (int frameOrder, int transformOrder);

    // Reads the first windowSize samples of frame and writes fftSize / 2 values
    // to the start of output (which must hold at least that many).
    void transform (const velk::container::fixed_array<float>& frame,
                    velk::container::fixed_array<float>& output,
                    bool decibels) noexcept;

    int windowOrder = 0;
    int fftOrder = 0;
    int windowSize = 0; // n
    int fftSize = 0;    // N

    // Power normalisation of the window, used for the decibel scale.
    float scale = 1.0f;

    // The frame is real, so a real-input transform gives the same bins as the
    // complex one at about half the cost.
    velk::simd::ipp::real_fft<float> fft;

    velk::container::fixed_array<float> window; // n samples adding up to N
    velk::container::fixed_array<float> real;   // N; bins 0 .. N/2 after a transform
    velk::container::fixed_array<float> imag;   // N; bins 0 .. N/2 after a transform

private:
    // The windowed frame followed by zeros up to N; the tail is never written
    // after construction, so it stays zero.
    velk::container::fixed_array<float> windowed;
};
