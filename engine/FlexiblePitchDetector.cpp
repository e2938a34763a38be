#include "engine/FlexiblePitchDetector.h"

#include "shared/velk/simd/vector.h"

#include <algorithm>
#include <cmath>

using velk::container::element_count;

namespace
{
// An index computed in float, limited to 0 .. limit before it becomes an int,
// so that an extreme rate or limit (even an infinite quotient) cannot reach
// past an array.
int clampedIndex (float x, int limit) noexcept
{
    if (! (x > 0.0f))
        return 0;
    if (x >= static_cast<float> (limit))
        return limit;
    return static_cast<int> (x);
}

// The band reaches this multiple of the high limit.
constexpr float kBandTopHarmonic = 2.0f;

// Spectral peaks below this share of the band's range are not counted.
constexpr float kPeakFloor = 0.05f;

// The lag function's dip below this level ends the lobe around lag 0; at most
// this many ever shorter searches look for the deepest such dip.
constexpr float kValleyDepth = 0.15f;
constexpr int kValleySearches = 16;

// The lag function keeps the lowest lagSize / kLagBins bins of the spectrum.
constexpr int kLagBins = 32;

// Below this pitch the short spectrum's main lobes are too wide to separate
// the fundamental from its neighbours.
constexpr float kShortRefinementHz = 100.0f;
} // namespace

FlexiblePitchDetector::FlexiblePitchDetector (int windowOrder, int fftOrder, int sampleRateHz,
                                              float lowLimitHz, float highLimitHz, float initialPitch)
    : shortOrder (windowOrder),
      longOrder (std::min (windowOrder + 1, 14)),
      lagOrder (std::min (fftOrder + 1, 14)),
      shortSize (1 << shortOrder),
      longSize (1 << longOrder),
      lagSize (1 << lagOrder),
      sampleRate (sampleRateHz),
      lowHz (lowLimitHz),
      highHz (highLimitHz),
      pitch (initialPitch),
      levelSize (longSize),
      levelRing (element_count (levelSize)),
      levelFrame (element_count (levelSize)),
      longSpectrum (longOrder, lagOrder),
      shortSpectrum (shortOrder, lagOrder),
      lagFft (lagOrder),
      slopes (element_count (lagSize - 1)),
      fallMask (element_count (lagSize - 1)),
      lagReal (element_count (lagSize)),
      band (element_count (lagSize)),
      normalised (element_count (lagSize)),
      peakMask (element_count (lagSize)),
      longRing (element_count (longSize)),
      longFrame (element_count (longSize)),
      magnitude (element_count (lagSize)),
      shortRing (element_count (shortSize)),
      shortFrame (element_count (shortSize)),
      shortMagnitude (element_count (lagSize)),
      lagImag (element_count (lagSize / 2 + 1))
{
}

// Both spectra have lagSize points; bins are converted with (H - 1) / S bins per hertz.
int FlexiblePitchDetector::binOf (float hz) const noexcept
{
    const float S = static_cast<float> (sampleRate / 2);
    return static_cast<int> (hz / S * static_cast<float> (lagSize / 2 - 1));
}

float FlexiblePitchDetector::hzOf (float bin) const noexcept
{
    const float S = static_cast<float> (sampleRate / 2);
    return bin * S / static_cast<float> (lagSize / 2 - 1);
}

float FlexiblePitchDetector::process (const float* samples, int count) noexcept
{
    const auto n = static_cast<std::size_t> (count);

    longRing.set_sample (samples, n);
    shortRing.set_sample (samples, n);

    // Level of the newest levelSize samples; a chunk longer than that
    // contributes its first levelSize samples.
    const auto m = std::min (n, levelFrame.size);
    velk::simd::multiply (samples, samples, levelFrame.data, m);
    levelRing.set_sample (levelFrame.data, m);
    levelRing.copy_ordered (levelFrame.data);
    const float sum = velk::simd::sum (levelFrame.data, levelFrame.size);
    const float rms = std::sqrt (sum / static_cast<float> (levelSize));
    const float levelDb = rms > 0.0f ? std::max (20.0f * std::log10 (rms), -100.0f) : -100.0f;
    inputLevelDb.store (levelDb, std::memory_order_relaxed);

    // Quiet chunks keep everything as it was: below -50 dB the spectrum is
    // mostly noise and would only unsettle the held pitch.
    if (levelDb / 100.0f + 1.0f < 0.5f)
        return pitch;

    longRing.copy_ordered (longFrame.data);
    longSpectrum.transform (longFrame, magnitude, false);

    estimatePitch();

    // The short frame reacts faster to a moving pitch; below 100 Hz its main
    // lobes are too wide to separate the fundamental from its neighbours.
    if (pitch > kShortRefinementHz && ! pitchMissing)
    {
        shortRing.copy_ordered (shortFrame.data);
        shortSpectrum.transform (shortFrame, shortMagnitude, false);

        const int H = lagSize / 2;
        const auto climb = climbToPeak (shortMagnitude.data, H, binOf (pitch));
        const float f = hzOf (parabolicVertex (shortMagnitude.data, H, climb.index));

        if (std::isfinite (f) && climb.found && lowHz < f && f < highHz)
            pitch = f;
    }

    return pitch;
}

void FlexiblePitchDetector::estimatePitch() noexcept
{
    pitchMissing = true;

    // A flat band has no peaks and no period; normalising it would divide by zero.
    if (! normaliseAndMirrorBand())
    {
        zeroCrossCount.store (0, std::memory_order_relaxed);
        return;
    }

    // Noise and breath have many spectral peaks, a voiced chunk few; a chunk
    // with too many keeps the held pitch.
    const auto range = countRange();
    const int count = countPeaks (range);
    zeroCrossCount.store (count, std::memory_order_relaxed);

    if (count > zeroCrossThreshold)
        return;

    if (! lagFunction())
        return;

    const int valley = findValley (range.end);
    if (valley >= lagSize / 2)
        return;

    const float period = peakPeriod (valley);
    if (period == 0.0f || std::isnan (period))
        return;

    acceptPitch (period);
}

bool FlexiblePitchDetector::normaliseAndMirrorBand() noexcept
{
    const int H = lagSize / 2;
    const int Q = lagSize / 4;
    const float S = static_cast<float> (sampleRate / 2);

    // The band runs from the low limit to twice the high limit, so that the
    // second harmonic of the highest pitch still shapes the lag function.
    // Its ends are kept inside the H bins that the spectrum holds.
    const int lowBin = clampedIndex (lowHz * static_cast<float> (H - 1) / S, H);
    const int highBin = std::max (lowBin, clampedIndex (kBandTopHarmonic * (static_cast<float> (H - 1) * highHz) / S, H));
    const auto bandLength = element_count (highBin - lowBin);

    velk::simd::copy (magnitude.data, band.data, element_count (H));

    float mn = 0.0f, mx = 0.0f;
    velk::simd::min_max (band.data + lowBin, bandLength, mn, mx);
    if (! (mx > mn))
        return false;

    velk::simd::normalise (band.data + lowBin, band.data + lowBin, mn, mx - mn, bandLength);
    velk::simd::zero (band.data, element_count (lowBin));
    velk::simd::zero (band.data + highBin, element_count (H - highBin));

    // The peak count looks at the whole lower quarter, scaled like the band.
    velk::simd::normalise (magnitude.data, normalised.data, mn, mx - mn, element_count (Q));

    // Mirrored so that the lag transform sees a real, even-looking sequence;
    // bin H - 1 appears twice, at H - 1 and at H.
    velk::simd::copy (band.data, lagReal.data, element_count (H));
    velk::simd::reverse (band.data, lagReal.data + H, element_count (H));
    return true;
}

FlexiblePitchDetector::CountRange FlexiblePitchDetector::countRange() const noexcept
{
    // The periods in samples of the two limits (each moved outward to a
    // multiple of the bin spacing).
    const int N = lagSize;
    const float v = static_cast<float> (N) / static_cast<float> (sampleRate);
    const float a = std::floor (lowHz / v);
    const float b = std::ceil (highHz / v);
    return { clampedIndex (static_cast<float> (sampleRate) / (v * b), N), clampedIndex (static_cast<float> (sampleRate) / (v * a), N) };
}

int FlexiblePitchDetector::countPeaks (CountRange range) noexcept
{
    const int Q = lagSize / 4;

    // Local maxima of the normalised spectrum above the floor.
    velk::simd::floor_at (normalised.data, kPeakFloor, element_count (Q));

    const auto slopeCount = element_count (Q - 1);
    velk::simd::subtract (normalised.data, normalised.data + 1, slopes.data, slopeCount);
    velk::simd::ceil (slopes.data, slopes.data, slopeCount);
    velk::simd::ceiling_at (slopes.data, 1.0f, slopeCount);
    velk::simd::floor_at (slopes.data, 0.0f, slopeCount);
    velk::simd::to_bytes_truncated (slopes.data, fallMask.data, slopeCount); // 1 where the next bin is lower

    // A peak is where the spectrum starts to fall: not falling before, falling after.
    velk::simd::bitwise_xor (fallMask.data, fallMask.data + 1, peakMask.data + 1, element_count (Q - 2));
    peakMask[0] = 0;
    peakMask[element_count (Q - 1)] = 0;
    velk::simd::bitwise_and (fallMask.data, peakMask.data, slopeCount);

    int count = 0;
    for (int k = range.start; k < range.end; ++k)
        count += peakMask[element_count (k)];
    return count;
}

int FlexiblePitchDetector::findValley (int countEnd) noexcept
{
    // The lag function first dips below the valley depth before the period of
    // the low limit; each repeat looks for a deeper dip at a shorter lag. The
    // peak is searched beyond the last dip, which skips the lobe around lag 0.
    int valley = std::min (countEnd, lagSize / 2);
    float minimum = 1.0f;
    int index = 0;
    velk::simd::min_index (lagReal.data, element_count (valley), minimum, index);

    for (int searches = 1; minimum < kValleyDepth && searches < kValleySearches; ++searches)
    {
        valley = index;
        velk::simd::min_index (lagReal.data, element_count (valley), minimum, index);
    }
    return valley;
}

float FlexiblePitchDetector::peakPeriod (int valley) noexcept
{
    const int H = lagSize / 2;

    float peak = 0.0f;
    int offset = 0;
    velk::simd::max_index (lagReal.data + valley, element_count (H - valley), peak, offset);

    const auto lagPeak = climbToPeak (lagReal.data, H, valley + offset);
    const float period = parabolicVertex (lagReal.data, H, lagPeak.index);
    return lagPeak.found ? period : 0.0f;
}

void FlexiblePitchDetector::acceptPitch (float period) noexcept
{
    // The period is coarse at short lags; the fundamental's own peak in the
    // long spectrum is finer.
    const int H = lagSize / 2;
    const float f0 = static_cast<float> (sampleRate) / period;
    const auto spectralPeak = climbToPeak (magnitude.data, H, binOf (f0));
    const float f = hzOf (parabolicVertex (magnitude.data, H, spectralPeak.index));

    if (spectralPeak.found && lowHz < f && f < highHz)
    {
        pitch = f;
        pitchMissing = false;
    }
}

bool FlexiblePitchDetector::lagFunction() noexcept
{
    const int N = lagSize;

    // Back to a (symmetrised) spectrum by two cosine transforms, keep its
    // lowest N / 32 bins, and one more transform gives a smooth lag function.
    twoCosineTransforms();

    const int w = N / kLagBins;
    velk::simd::zero (lagReal.data + w, element_count (N - 2 * w));

    cosineTransform();

    float mn = 0.0f, mx = 0.0f;
    velk::simd::min_max (lagReal.data, element_count (N), mn, mx);

    if (! (mx > mn))
        return false;

    velk::simd::normalise (lagReal.data, lagReal.data, mn, mx - mn, element_count (N));
    return true;
}

void FlexiblePitchDetector::twoCosineTransforms() noexcept
{
    // With C[k][m] = cos(2 pi k m / N), C C = (N / 2) (I + R), R the reversal
    // m -> -m mod N: two cosine transforms in a row are the even part of the
    // sequence scaled by N. Computing that directly equals the two transforms
    // within float rounding and saves two FFTs per estimate.
    const int N = lagSize;
    const int H = N / 2;
    const float halfN = static_cast<float> (H);
    float* x = lagReal.data;

    for (int k = 1; k < H; ++k)
    {
        const float even = halfN * (x[k] + x[N - k]);
        x[k] = even;
        x[N - k] = even;
    }
    x[0] *= static_cast<float> (N);
    x[H] *= static_cast<float> (N);
}

void FlexiblePitchDetector::cosineTransform() noexcept
{
    // The real part of either direction of the transform of a real sequence
    // is sum x[k] cos(2 pi k m / N), and it is even in m: Re X[N - m] = Re X[m].
    const int H = lagSize / 2;
    lagFft.forward (lagReal.data, band.data, lagImag.data); // bins 0 .. H
    velk::simd::copy (band.data, lagReal.data, element_count (H + 1));
    velk::simd::reverse (band.data + 1, lagReal.data + H + 1, element_count (H - 1));
}

FlexiblePitchDetector::Climb FlexiblePitchDetector::climbToPeak (const float* values, int H, int start) noexcept
{
    int i = start;

    for (;;)
    {
        if (i <= 0 || i >= H)
            return { i, false };

        const float c = values[i];
        const float l = values[i - 1];
        const float r = values[i + 1];

        if (c > l && c > r)
            return { i, true };

        if (c == l || c == r)
            return { i, true };

        i += l > c ? -1 : 1;
    }
}

float FlexiblePitchDetector::parabolicVertex (const float* values, int H, int index) noexcept
{
    if (index <= 0 || index >= H)
        return 1.0f;

    const auto x0 = static_cast<float> (index - 1);
    const auto x1 = static_cast<float> (index);
    const auto x2 = static_cast<float> (index + 1);
    const float y0 = values[index - 1];
    const float y1 = values[index];
    const float y2 = values[index + 1];

    const float numerator = ((x1 * x1 - x2 * x2) * y0 + (x2 * x2 - x0 * x0) * y1 + (x0 * x0 - x1 * x1) * y2) * 0.5f;
    const float denominator = (x1 - x2) * y0 + (x2 - x0) * y1 + (x0 - x1) * y2;
    return numerator / denominator;
}
