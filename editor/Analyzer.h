#pragma once

#include "engine/Spectrum.h"
#include "shared/velk/container/fixed_array.h"
#include "shared/velk/simd/ring_buffer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class AnalyzerDrawer;

// A live spectrum view: every 16 ms it takes the newest frame of its input
// ring, computes a Hamming-windowed, zero-padded spectrum in decibels and
// repaints itself as a curve over a logarithmic frequency axis, with a ruler
// of frequency and level lines. It fills no background, so whatever its
// parent draws beneath stays visible. Knows nothing of the processor: its
// owner pushes samples into `input`.
//
// Threads: message thread only; `mutex` keeps a timer tick and destruction
// apart.
class Analyzer : public juce::Component,
                 public juce::Timer
{
public:
    enum class Style
    {
        curve = 0
    };

    // The spectrum is recomputed and redrawn at this interval.
    static constexpr int tickMilliseconds = 16;

    Analyzer (int windowOrder, int fftOrder, juce::Range<float> frequencies, int sampleRate, Style style);
    ~Analyzer() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // White with the alpha of v: 0 at or below 0, 255 at or above 1.
    static juce::Colour whiteWithAlpha (float v) noexcept;

    const int windowOrder;
    const int fftOrder;
    const int windowSize; // n
    const int fftSize;    // N
    const int sampleRate;
    const Style style;
    velk::simd::ipp::ring_buffer<float> input;
    velk::container::fixed_array<float> frame;
    velk::container::fixed_array<float> spectrumDb; // N / 2 values
    Spectrum spectrum;
    juce::Range<float> levels { -60.0f, -20.0f };
    juce::Range<float> frequencies;
    juce::Range<float> logFrequencies;
    std::function<juce::Colour (float)> colourOf;
    std::unique_ptr<AnalyzerDrawer<float>> drawer;
    std::mutex mutex;

private:
    // What the ruler's drawing depends on besides the style.
    struct RulerLayout
    {
        int width = 0, height = 0;
        float pixelScale = 0.0f;
        juce::Range<float> levels, frequencies, logFrequencies;

        bool operator== (const RulerLayout& other) const noexcept;
    };

    // The ruler changes only with its layout, while the curve changes at
    // every tick: it is drawn once into an image of its own, which each paint
    // lays over the new curve.
    void drawRuler (juce::Graphics& g);

    // A part of the ruler image with something to show, and where it goes.
    struct RulerPiece
    {
        juce::Point<int> position;
        juce::Image image;
    };

    juce::Image rulerImage;
    RulerLayout rulerImageLayout;

    // The ruler image cut into the parts that hold its lines and labels.
    // Blending only these over the curve costs less than drawing the ruler
    // afresh; blending the whole image would cost more, and so would a clip
    // region of these parts (the renderer clips an image through an edge
    // table as large as the image).
    std::vector<RulerPiece> rulerPieces;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Analyzer)
};
