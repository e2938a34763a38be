#include "editor/Analyzer.h"

#include "editor/AnalyzerDrawer.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
std::size_t lengthOf (int order) { return std::size_t { 1 } << order; }

// Each decade's 1, 2 and 5 that lie within the range.
std::vector<float> frequencyTicks (juce::Range<float> frequencies)
{
    std::vector<float> ticks;
    if (frequencies.getEnd() < 1.0f)
        return ticks;

    for (std::int64_t decade = 1;; decade *= 10)
    {
        for (const auto step : { 1, 2, 5 })
        {
            const auto value = static_cast<float> (decade * step);
            if (frequencies.getStart() <= value && value <= frequencies.getEnd())
                ticks.push_back (value);
        }

        if (frequencies.getEnd() < static_cast<float> (decade * 10))
            break;
    }
    return ticks;
}

// Every 10 dB from the bottom of the range, as offsets above it.
std::vector<float> levelTicks (juce::Range<float> levels)
{
    std::vector<float> ticks;
    const auto span = levels.getLength();
    if (span > 0.0f)
        for (float t = 0.0f; t < span; t += 10.0f)
            ticks.push_back (t);
    return ticks;
}
} // namespace

Analyzer::Analyzer (int frameOrder, int transformOrder, juce::Range<float> frequencyRange, int rate, Style drawingStyle)
    : windowOrder (frameOrder),
      fftOrder (transformOrder),
      windowSize (1 << frameOrder),
      fftSize (1 << transformOrder),
      sampleRate (rate),
      style (drawingStyle),
      input (lengthOf (frameOrder)),
      frame (lengthOf (frameOrder)),
      spectrumDb (lengthOf (transformOrder) / 2),
      spectrum (frameOrder, transformOrder),
      frequencies (frequencyRange),
      logFrequencies (std::log10 (frequencyRange.getStart()), std::log10 (frequencyRange.getEnd())),
      colourOf (whiteWithAlpha),
      drawer (std::make_unique<AnalyzerDrawer<float>>())
{
    startTimer (tickMilliseconds);
}

Analyzer::~Analyzer()
{
    stopTimer();

    // Waits out a tick that is still running before the members go.
    const std::lock_guard<std::mutex> lock (mutex);
}

juce::Colour Analyzer::whiteWithAlpha (float v) noexcept
{
    const auto alpha = v <= 0.0f ? 0u : v >= 1.0f ? 255u : static_cast<std::uint32_t> (v * 255.996f);
    return juce::Colour ((alpha << 24) | 0xFFFFFFu);
}

void Analyzer::timerCallback()
{
    const std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
    if (! lock.owns_lock())
        return;

    input.copy_ordered (frame.data);
    spectrum.transform (frame, spectrumDb, true);
    repaint();
}

void Analyzer::paint (juce::Graphics& g)
{
    g.setOpacity (1.0f);

    drawer->drawSpectrogram (style, static_cast<float> (sampleRate), levels, logFrequencies, spectrumDb.data,
                             static_cast<int> (spectrumDb.size), colourOf,
                             juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (getWidth()), static_cast<float> (getHeight())), g);

    drawer->drawRuler (style, frequencyTicks (frequencies), levelTicks (levels), logFrequencies, levels, g);
}
