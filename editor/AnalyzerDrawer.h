#pragma once

#include "editor/Analyzer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <vector>

// Draws an Analyzer's spectrum and ruler. Holds no data: everything it needs
// comes in with each call, so the Analyzer can be drawn into any context.
template <typename T>
class AnalyzerDrawer
{
public:
    using ColourFunction = std::function<juce::Colour (T)>;

    virtual ~AnalyzerDrawer() = default;

    // Frequency lines with their labels along the bottom, level lines with
    // their labels at the right end; both in half-transparent white.
    virtual void drawRuler (Analyzer::Style,
                            const std::vector<T>& frequencyTicks,
                            const std::vector<T>& levelTicks,
                            juce::Range<T> logFrequencies,
                            juce::Range<T> levels,
                            juce::Graphics& g)
    {
        // The clip bounds are the whole component when it repaints in full,
        // which it does at every tick.
        const auto clip = g.getClipBounds();
        const auto w = static_cast<T> (clip.getWidth());
        const auto h = static_cast<T> (clip.getHeight());

        g.setColour (juce::Colour (0x7FFFFFFFu));

        for (const auto f : frequencyTicks)
        {
            const auto x = (std::log10 (f) - logFrequencies.getStart()) / logFrequencies.getLength() * w;
            g.drawLine (x, 0, x, h - 1, 2.0f);
            g.drawText (frequencyLabel (f), static_cast<int> (x) + 4, static_cast<int> (h) - 20, 100, 20,
                        juce::Justification::centredLeft, true);
        }

        for (const auto t : levelTicks)
        {
            const auto y = (1 - t / levels.getLength()) * h;
            g.drawLine (0, y, w - 1, y, 2.0f);
            g.drawText (juce::String (static_cast<int> (t + levels.getStart())) + "dB", static_cast<int> (w) - 100,
                        static_cast<int> (y) - 20, 100, 20, juce::Justification::centredRight, true);
        }
    }

    // The spectrum as one opaque line over log frequency, from bin 0 up to
    // the first bin at or beyond the right end of the axis.
    virtual void drawSpectrogram (Analyzer::Style,
                                  T sampleRate,
                                  juce::Range<T> levels,
                                  juce::Range<T> logFrequencies,
                                  const T* decibels,
                                  int length,
                                  const ColourFunction& colourOf,
                                  juce::Rectangle<T> bounds,
                                  juce::Graphics& g)
    {
        const auto w = bounds.getWidth();
        const auto h = bounds.getHeight();
        const auto nyquist = sampleRate * static_cast<T> (0.5);

        juce::Path path;
        bool started = false;
        T last = 0;

        for (int i = 0; i < length && last < 1; ++i)
        {
            const auto frequency = static_cast<T> (i) / static_cast<T> (length - 1) * nyquist;

            // Bin 0 and the bins below the axis gather at the left edge rather
            // than vanishing.
            const auto x = juce::jlimit (T (0), T (1), (std::log10 (frequency) - logFrequencies.getStart()) / logFrequencies.getLength());

            // Not clamped: a level outside the range is drawn outside the view.
            const auto y = 1 - (decibels[i] - levels.getStart()) / levels.getLength();

            // A bin of zero magnitude is -inf dB, and an empty level range
            // divides by zero; neither has a place to be drawn.
            if (! std::isfinite (x) || ! std::isfinite (y))
                continue;

            const juce::Point<T> point { x * w, y * h };
            if (started)
                path.lineTo (point);
            else
                path.startNewSubPath (point);
            started = true;
            last = x;
        }

        g.setColour (colourOf (1));
        g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

private:
    // 50, 100, 200, 500, 1k, 2k, 5k: whole kilohertz above 1000 Hz.
    static juce::String frequencyLabel (T f)
    {
        const auto k = static_cast<int> (f);
        return k >= 1000 ? juce::String (k / 1000) + "k" : juce::String (k);
    }
};
