#include "editor/Analyzer.h"

#include "editor/AnalyzerDrawer.h"

#include <algorithm>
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

// Rectangles that together hold every pixel of `image` that is not fully
// transparent, none overlapping another: each row's runs of such pixels,
// widened to whole pairs of pixels, grow downwards while the rows below have
// a run with the same ends, so that a line or a label comes out as a few
// rectangles. The transparent pixels the pairs take in leave what lies
// beneath unchanged when blended. (Wider groups merge more rows but blend
// more pixels; pairs measured cheapest for the Analyzer's ruler.)
std::vector<juce::Rectangle<int>> visibleParts (const juce::Image& image)
{
    constexpr int group = 2;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    std::vector<juce::Rectangle<int>> finished, growing, next;
    std::vector<juce::Range<int>> runs;

    for (int y = 0; y <= pixels.height; ++y)
    {
        runs.clear();

        for (int start = 0; y < pixels.height && start < pixels.width; start += group)
        {
            const auto end = juce::jmin (start + group, pixels.width);
            bool visible = false;

            for (int x = start; x < end && ! visible; ++x)
                visible = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y))->getAlpha() != 0;

            if (! visible)
                continue;

            if (! runs.empty() && runs.back().getEnd() == start)
                runs.back().setEnd (end);
            else
                runs.push_back ({ start, end });
        }

        next.clear();

        for (const auto run : runs)
        {
            const auto same = std::find_if (growing.begin(), growing.end(), [run] (const juce::Rectangle<int>& part)
            {
                return part.getX() == run.getStart() && part.getRight() == run.getEnd();
            });

            if (same != growing.end())
            {
                next.push_back (same->withHeight (same->getHeight() + 1));
                growing.erase (same);
            }
            else
            {
                next.push_back ({ run.getStart(), y, run.getLength(), 1 });
            }
        }

        finished.insert (finished.end(), growing.begin(), growing.end());
        std::swap (growing, next);
    }

    return finished;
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

    drawRuler (g);
}

bool Analyzer::RulerLayout::operator== (const RulerLayout& other) const noexcept
{
    return width == other.width && height == other.height && pixelScale == other.pixelScale && levels == other.levels
        && frequencies == other.frequencies && logFrequencies == other.logFrequencies;
}

void Analyzer::drawRuler (juce::Graphics& g)
{
    const RulerLayout layout { getWidth(), getHeight(), g.getInternalContext().getPhysicalPixelScaleFactor(),
                               levels, frequencies, logFrequencies };

    if (layout.width <= 0 || layout.height <= 0)
        return;

    // Drawn at the pixel scale of the context it lands in, so that it stays as
    // sharp as drawing it there directly.
    if (! (layout == rulerImageLayout) || ! rulerImage.isValid())
    {
        rulerImage = juce::Image (juce::Image::ARGB,
                                  juce::roundToInt (static_cast<float> (layout.width) * layout.pixelScale),
                                  juce::roundToInt (static_cast<float> (layout.height) * layout.pixelScale),
                                  true);
        {
            juce::Graphics imageGraphics (rulerImage);
            imageGraphics.addTransform (juce::AffineTransform::scale (layout.pixelScale));
            drawer->drawRuler (style, frequencyTicks (frequencies), levelTicks (levels), logFrequencies, levels, imageGraphics);
        }
        rulerImageLayout = layout;

        rulerPieces.clear();
        for (const auto& part : visibleParts (rulerImage))
            rulerPieces.push_back ({ part.getPosition(), rulerImage.getClippedImage (part) });
    }

    g.setOpacity (1.0f);

    if (layout.pixelScale == 1.0f)
    {
        for (const auto& piece : rulerPieces)
            g.drawImageAt (piece.image, piece.position.x, piece.position.y);
    }
    else
    {
        g.drawImageTransformed (rulerImage, juce::AffineTransform::scale (1.0f / layout.pixelScale));
    }
}
