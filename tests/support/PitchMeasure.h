#pragma once

#include <vector>

namespace vtest
{

// Fundamental frequency of a steady periodic signal by the normalised square
// difference function: the first key maximum that reaches 0.9 of the highest
// one, refined by a parabola. Measured on consecutive windows of `window`
// samples; returns the median over the windows, or 0 when none is periodic.
double measurePitch (const float* samples, int count, double sampleRate, int window = 4096,
                     double lowestHz = 40.0, double highestHz = 1000.0);

// How much higher `output` sounds than `input` when it is the input delayed
// and pitch-shifted (speech through the live program): the output is aligned
// with the input by their level envelopes, then the median, over the windows
// where the input's pitch holds steady, of output pitch / input pitch.
// 0 when no window qualifies.
double pitchRatio (const float* input, int inputCount, const float* output, int outputCount,
                   double sampleRate, double maxDelaySeconds = 3.0);

// Root mean square and peak magnitude of a stretch of samples.
double rms (const float* samples, int count);
double peak (const float* samples, int count);

} // namespace vtest
