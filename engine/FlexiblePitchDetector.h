#pragma once

#include "engine/Spectrum.h"
#include "shared/velk/container/fixed_array.h"
#include "shared/velk/simd/fft.h"
#include "shared/velk/simd/ring_buffer.h"

#include <atomic>
#include <cstdint>

// Level meter and fundamental-frequency tracker, fed one chunk at a time.
//
// Every chunk updates the RMS level of the newest levelSize samples. Chunks
// at -50 dB or louder get a long magnitude spectrum; its local maxima are
// counted, and when there are few enough (a tonal chunk) a lag function is
// taken from the band-limited spectrum. Its strongest peak past the first
// valley gives the period, refined on the long spectrum and, above 100 Hz, on
// a short spectrum that follows pitch changes faster. Otherwise the last
// accepted pitch is held.
//
// Built on the message thread; process() allocates nothing and never waits.
//
// Threads. process runs on the audio thread, with the processor's mutex
// held, and every field is its alone but these: inputLevelDb and
// zeroCrossCount are single-writer atomics (process writes, the Config
// window's meters read); zeroCrossThreshold and noiseGateThreshold are written
// by the message thread during the rebuild, before the new detector is used,
// with the same mutex held.
class FlexiblePitchDetector
{
public:
    FlexiblePitchDetector (int windowOrder, int fftOrder, int sampleRateHz,
                           float lowLimitHz, float highLimitHz, float initialPitch);

    // Takes the next chunk and returns the held pitch in Hz, new or not.
    float process (const float* samples, int count) noexcept;

    // Looks for a new pitch in `magnitude`; updates pitch, pitchMissing and zeroCrossCount.
    void estimatePitch() noexcept;

    // Turns the mirrored band spectrum in lagReal into the lag function,
    // normalised to 0..1 and indexed by lag in samples. Returns false when the
    // result is flat, which carries no period.
    bool lagFunction() noexcept;

    struct Climb
    {
        int index = 0;
        bool found = false;
    };

    // Walks uphill from start to a local maximum of values[1 .. H - 1]. Moves
    // left whenever the left neighbour is larger; a plateau counts as a peak.
    // found is false when the walk reaches or starts at 0 or H.
    static Climb climbToPeak (const float* values, int H, int start) noexcept;

    // Abscissa of the vertex of the parabola through index - 1, index and
    // index + 1; 1 when index lies outside (0, H).
    static float parabolicVertex (const float* values, int H, int index) noexcept;

    const int shortOrder;
    const int longOrder;
    const int lagOrder;
    const int shortSize;
    const int longSize;
    const int lagSize;
    const int sampleRate;
    const float lowHz;
    const float highHz;

    float pitch;
    bool pitchMissing = true;
    int zeroCrossThreshold = 15;
    std::atomic<int> zeroCrossCount { 0 };  // read by the message thread's meters
    const int levelSize;
    float noiseGateThreshold = -60.0f;      // kept for the settings; the gate is fixed at -50 dB
    std::atomic<float> inputLevelDb { -100.0f }; // read by the message thread's meters

    velk::simd::ipp::ring_buffer<float> levelRing;
    velk::container::fixed_array<float> levelFrame;

    Spectrum longSpectrum;
    Spectrum shortSpectrum;

    // Every input of the lag transform is real (its imaginary part is zero),
    // and only the real part of each result is kept, so a real-input
    // transform does the work of the complex one.
    velk::simd::ipp::real_fft<float> lagFft;

    velk::container::fixed_array<float> slopes;
    velk::container::fixed_array<std::uint8_t> fallMask;
    velk::container::fixed_array<float> lagReal;
    velk::container::fixed_array<float> band;
    velk::container::fixed_array<float> normalised;
    velk::container::fixed_array<std::uint8_t> peakMask;

    velk::simd::ipp::ring_buffer<float> longRing;
    velk::container::fixed_array<float> longFrame;
    velk::container::fixed_array<float> magnitude;

    velk::simd::ipp::ring_buffer<float> shortRing;
    velk::container::fixed_array<float> shortFrame;
    velk::container::fixed_array<float> shortMagnitude;

private:
    // The steps of estimatePitch, in order.
    struct CountRange
    {
        int start, end;
    };
    // Normalises the band (low limit to twice the high limit) and the
    // spectrum's lower quarter by the band's range and mirrors the band into
    // lagReal; false when the band is flat.
    bool normaliseAndMirrorBand() noexcept;
    // Bins between the periods of the two limits, where peaks are counted.
    CountRange countRange() const noexcept;
    // Local maxima of the normalised spectrum inside `range`.
    int countPeaks (CountRange range) noexcept;
    // End of the lag function's lobe around lag 0.
    int findValley (int countEnd) noexcept;
    // Period in samples at the strongest lag peak past the valley; 0 when the
    // climb finds no peak.
    float peakPeriod (int valley) noexcept;
    // Refines the period's frequency on the long spectrum and takes it when it
    // lies strictly between the limits.
    void acceptPitch (float period) noexcept;

    // lagReal := Re(DFT(lagReal)), all N values.
    void cosineTransform() noexcept;
    // lagReal := Re(DFT(Re(DFT(lagReal)))), in closed form.
    void twoCosineTransforms() noexcept;

    int binOf (float hz) const noexcept;
    float hzOf (float bin) const noexcept;

    // Imaginary part of the lag transform, never read.
    velk::container::fixed_array<float> lagImag;
};
