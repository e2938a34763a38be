/*
 * Measures the fundamental period of audio with the normalised square difference function on fixed
 * windows, aligns a processed recording with its input to compare their pitches, and gives the RMS
 * and peak of a stretch of samples. windowPeriod finds one window's period in samples, and
 * measurePitch runs it over consecutive windows and takes the median. pitchRatio aligns the two
 * signals with envelopeDelay over levelEnvelope frames, then calls measurePitch on single
 * 2048-sample windows at matching positions. Each result is a plain number, and 0 means nothing
 * could be measured.
 */
#include "tests/support/PitchMeasure.h"

#include <algorithm>
#include <cmath>

namespace vtest
{
namespace
{
// Returns one window's period in samples, with a fractional part, or 0. The nsdf array covers lags
// 0 to maxLag + 1 so the parabola at a key maximum can read one lag past it. Lags at or beyond n
// are never computed and stay 0.
double windowPeriod (const float* x, int n, int minLag, int maxLag)
{
    std::vector<double> nsdf (static_cast<size_t> (maxLag + 2), 0.0);
    for (int lag = 0; lag <= maxLag + 1 && lag < n; ++lag)
    {
        double acf = 0.0, energy = 0.0;
        for (int i = 0; i + lag < n; ++i)
        {
            acf += static_cast<double> (x[i]) * x[i + lag];
            energy += static_cast<double> (x[i]) * x[i] + static_cast<double> (x[i + lag]) * x[i + lag];
        }
        // The value lies in [-1, 1] because 2ab never exceeds a² + b². It is exactly 1 at lag 0
        // for a window that is not silent. A silent overlap gives 0 instead of a division by zero.
        nsdf[static_cast<size_t> (lag)] = energy > 0.0 ? 2.0 * acf / energy : 0.0;
    }

    // Key maxima: the highest point of each positive stretch after the first
    // downward zero crossing.
    std::vector<int> keys;
    // Lag 0 always scores 1, so the positive stretch around it has to be skipped or it would
    // always win.
    int lag = 1;
    while (lag <= maxLag && nsdf[static_cast<size_t> (lag)] > 0.0)
        ++lag;
    while (lag <= maxLag)
    {
        while (lag <= maxLag && nsdf[static_cast<size_t> (lag)] <= 0.0)
            ++lag;
        int best = -1;
        while (lag <= maxLag && nsdf[static_cast<size_t> (lag)] > 0.0)
        {
            if (best < 0 || nsdf[static_cast<size_t> (lag)] > nsdf[static_cast<size_t> (best)])
                best = lag;
            ++lag;
        }
        // A maximum below minLag is a period shorter than highestHz allows, so it is dropped. A
        // stretch still positive at maxLag ends there, and its best point so far is kept.
        if (best >= minLag)
            keys.push_back (best);
    }
    if (keys.empty())
        return 0.0;

    double highest = 0.0;
    for (int k : keys)
        highest = std::max (highest, nsdf[static_cast<size_t> (k)]);
    // If even the highest key maximum is below 0.5, the window is not taken as periodic.
    if (highest < 0.5)
        return 0.0;

    // The first key maximum within 90 % of the highest wins, which prefers the fundamental over
    // its multiples. For example, keys of 0.93 at lag 100 and 0.97 at lag 200 give lag 100, since
    // 0.93 ≥ 0.873.
    for (int k : keys)
        if (nsdf[static_cast<size_t> (k)] >= 0.9 * highest)
        {
            // k is at least 1 after the skip above, and k + 1 is at most maxLag + 1, so all three
            // reads stay inside the array.
            const double a = nsdf[static_cast<size_t> (k - 1)], b = nsdf[static_cast<size_t> (k)],
                         c = nsdf[static_cast<size_t> (k + 1)];
            const double denominator = a - 2.0 * b + c;
            // This is the vertex of the parabola through the three points. For a = 0.8, b = 0.9
            // and c = 0.6, the denominator is -0.4 and the offset is 0.1 / -0.4 = -0.25, so the
            // period is k - 0.25.
            return k + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0);
        }
    return 0.0;
}
} // namespace

double measurePitch (const float* samples, int count, double sampleRate, int window, double lowestHz, double highestHz)
{
    // Both lags are truncated. At 48000 Hz with 40 and 1000 Hz, minLag is 48 and maxLag is 1200.
    // Samples after the last full window are ignored.
    const int minLag = static_cast<int> (sampleRate / highestHz);
    const int maxLag = static_cast<int> (sampleRate / lowestHz);
    std::vector<double> periods;
    for (int start = 0; start + window <= count; start += window)
        if (const double period = windowPeriod (samples + start, window, minLag, maxLag); period > 0.0)
            periods.push_back (period);
    if (periods.empty())
        return 0.0;

    // The median comes from a partial sort. Five periods give the third smallest, and an even
    // count gives the upper of the two middle ones. Taking the median of periods rather than
    // frequencies gives the same result, because one is the reciprocal of the other.
    std::nth_element (periods.begin(), periods.begin() + static_cast<long> (periods.size() / 2), periods.end());
    return sampleRate / periods[periods.size() / 2];
}

namespace
{
// Computes the RMS of each full frame. A last partial frame is dropped, so 1000 samples in frames
// of 256 give three values.
std::vector<double> levelEnvelope (const float* samples, int count, int frame)
{
    std::vector<double> envelope;
    for (int start = 0; start + frame <= count; start += frame)
    {
        double sum = 0.0;
        for (int i = start; i < start + frame; ++i)
            sum += static_cast<double> (samples[i]) * samples[i];
        envelope.push_back (std::sqrt (sum / frame));
    }
    return envelope;
}

// The delay (in frames) at which the output's envelope best matches the input's.
int envelopeDelay (const std::vector<double>& in, const std::vector<double>& out, int maxDelay)
{
    // The means are subtracted so that a constant level does not favour whichever delay overlaps
    // most.
    const auto mean = [] (const std::vector<double>& v) {
        double sum = 0.0;
        for (double x : v) sum += x;
        return v.empty() ? 0.0 : sum / static_cast<double> (v.size());
    };
    const double inMean = mean (in), outMean = mean (out);
    int best = 0;
    // The score starts below any possible value so the first delay with any overlap is taken.
    // Delays with no overlap are skipped, and if no delay overlaps at all the result is 0.
    double bestScore = -1e300;
    for (int delay = 0; delay <= maxDelay; ++delay)
    {
        double score = 0.0;
        int n = 0;
        for (size_t i = 0; i < in.size() && i + static_cast<size_t> (delay) < out.size(); ++i, ++n)
            score += (in[i] - inMean) * (out[i + static_cast<size_t> (delay)] - outMean);
        // Dividing by the overlap keeps long delays, which have fewer terms, comparable with short
        // ones. A tie keeps the smaller delay.
        if (n > 0 && score / n > bestScore)
        {
            bestScore = score / n;
            best = delay;
        }
    }
    return best;
}
} // namespace

double pitchRatio (const float* input, int inputCount, const float* output, int outputCount,
                   double sampleRate, double maxDelaySeconds)
{
    // maxDelaySeconds becomes envelope frames. For example, 3 s at 48000 Hz gives 562 frames of
    // 256, so the delay found is a multiple of 256 samples, at most 143872.
    constexpr int frame = 256, window = 2048, hop = 1024;
    const auto inEnvelope = levelEnvelope (input, inputCount, frame);
    const auto outEnvelope = levelEnvelope (output, outputCount, frame);
    const int delay = frame * envelopeDelay (inEnvelope, outEnvelope,
                                             static_cast<int> (maxDelaySeconds * sampleRate / frame));

    // Because count equals window, measurePitch measures exactly one window, between 60 and 1000
    // Hz. A window that would run past either end gives 0.
    const auto pitchAt = [&] (const float* x, int count, int start) {
        return start >= 0 && start + window <= count ? measurePitch (x + start, window, sampleRate, window, 60.0, 1000.0)
                                                     : 0.0;
    };

    std::vector<double> ratios;
    // Starting one hop in keeps start - hop / 2 from going negative. Stopping a hop early keeps
    // start + hop / 2 + window inside the input.
    for (int start = hop; start + window + hop <= inputCount; start += hop)
    {
        const double here = pitchAt (input, inputCount, start);
        const double before = pitchAt (input, inputCount, start - hop / 2);
        const double after = pitchAt (input, inputCount, start + hop / 2);
        // A window counts only when the pitch half a hop before and half a hop after is within 1 %
        // of it, so glides and onsets are left out.
        if (here <= 0.0 || std::abs (before / here - 1.0) > 0.01 || std::abs (after / here - 1.0) > 0.01)
            continue;
        if (const double shifted = pitchAt (output, outputCount, start + delay); shifted > 0.0)
            ratios.push_back (shifted / here);
    }
    if (ratios.empty())
        return 0.0;
    // This is the same upper-middle median as in measurePitch, taken over the ratios.
    std::nth_element (ratios.begin(), ratios.begin() + static_cast<long> (ratios.size() / 2), ratios.end());
    return ratios[ratios.size() / 2];
}

double rms (const float* samples, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double> (samples[i]) * samples[i];
    // An empty stretch gives 0 instead of a division by zero.
    return count > 0 ? std::sqrt (sum / count) : 0.0;
}

double peak (const float* samples, int count)
{
    // Peak starts at 0, so an empty stretch gives 0.
    double highest = 0.0;
    for (int i = 0; i < count; ++i)
        highest = std::max (highest, static_cast<double> (std::abs (samples[i])));
    return highest;
}

} // namespace vtest
