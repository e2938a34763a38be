#include "editor/Analyzer.h"

#include "editor/AnalyzerDrawer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr int width = 640;
constexpr int height = 480;

// The Analyzer window's view: 2048-sample frames at 48 kHz, 8192-point
// transforms, 50 Hz .. 5 kHz, -100 .. 0 dB.
struct AnalyzerView
{
    AnalyzerView()
    {
        // Ticks are driven by hand so each drawing shows a known spectrum.
        analyzer.stopTimer();
        analyzer.levels = { -100.0f, 0.0f };
        analyzer.setSize (width, height);
    }

    // On black, so the opaque curve is white and the half-transparent ruler grey.
    juce::Image draw()
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        analyzer.paint (g);
        return image;
    }

    void fill (float db) { std::fill (analyzer.spectrumDb.begin(), analyzer.spectrumDb.end(), db); }

    float frequencyOfBin (std::size_t i) const { return static_cast<float> (i) / static_cast<float> (analyzer.spectrumDb.size - 1) * 24000.0f; }

    Analyzer analyzer { 11, 13, { 50.0f, 5000.0f }, 48000, Analyzer::Style::curve };
};

float xOf (float frequency) { return (std::log10 (frequency / 50.0f)) / 2.0f * static_cast<float> (width); }

int brightness (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getRed(); }

bool isCurve (const juce::Image& image, int x, int y) { return brightness (image, x, y) > 200; }

// Ruler lines and labels are white at half alpha: about 127 on black.
bool isRuler (const juce::Image& image, int x, int y)
{
    const auto b = brightness (image, x, y);
    return b > 20 && b <= 200;
}

int countCurve (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += isCurve (image, x, y) ? 1 : 0;
    return n;
}

int countLit (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += brightness (image, x, y) > 20 ? 1 : 0;
    return n;
}

// Separate runs of lit pixels along a row or a column.
template <typename Lit>
int countRuns (int length, Lit lit)
{
    int runs = 0;
    for (int i = 0; i < length; ++i)
        runs += lit (i) && (i == 0 || ! lit (i - 1)) ? 1 : 0;
    return runs;
}

void feedSine (Analyzer& analyzer, float frequency)
{
    std::vector<float> samples (static_cast<std::size_t> (analyzer.windowSize));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin (2.0f * juce::MathConstants<float>::pi * frequency * static_cast<float> (i) / 48000.0f);
    analyzer.input.set_sample (samples.data(), samples.size());
}
} // namespace

TEST (Analyzer, LevelRangeEndsAreTheTopAndBottomEdges)
{
    const struct
    {
        float db;
        int edgeRow;
    } cases[] = { { 0.0f, 0 }, { -100.0f, height - 1 } };

    for (const auto& c : cases)
    {
        AnalyzerView view;
        view.fill (c.db);
        const auto image = view.draw();

        // A flat spectrum is one straight line along the edge, across the
        // whole axis; nothing of it reaches inside.
        EXPECT_GE (countCurve (image, { 0, c.edgeRow, width, 1 }), width - 2) << c.db;
        EXPECT_EQ (countCurve (image, { 0, 2, width, height - 4 }), 0) << c.db;
    }
}

TEST (Analyzer, CurveRunsFromTheLeftEdgeToTheFirstBinPastTheAxis)
{
    AnalyzerView view;
    auto& db = view.analyzer.spectrumDb;

    // Top level everywhere, except bin 0 at the bottom and every bin after
    // the first one at or above 5 kHz at the bottom too.
    view.fill (0.0f);
    db[0] = -100.0f;
    std::size_t first = 0;
    while (view.frequencyOfBin (first) < 5000.0f)
        ++first;
    for (auto i = first + 1; i < db.size; ++i)
        db[i] = -100.0f;

    const auto image = view.draw();

    // Bin 0 sits at the left edge, so the drop from it to bin 1 is a vertical
    // line there; the bins after the last drawn one would make another at the
    // right edge.
    EXPECT_GE (countCurve (image, { 0, 10, 1, height - 20 }), height - 20);
    EXPECT_EQ (countCurve (image, { width - 2, 10, 2, height - 20 }), 0);
    EXPECT_GE (countCurve (image, { 0, 0, width, 1 }), width - 2);
}

TEST (Analyzer, SilenceDrawsNoCurveAndATonePeaksAtItsFrequency)
{
    AnalyzerView view;
    view.analyzer.timerCallback();
    EXPECT_EQ (countCurve (view.draw(), { 0, 0, width, height }), 0);

    feedSine (view.analyzer, 1000.0f);
    view.analyzer.timerCallback();
    const auto image = view.draw();
    ASSERT_GT (countCurve (image, { 0, 0, width, height }), 0);

    // The curve's highest point is the tone, near 0 dB for a full-scale sine.
    int peakX = -1, peakY = height;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < peakY; ++y)
            if (isCurve (image, x, y))
            {
                peakX = x;
                peakY = y;
                break;
            }
    EXPECT_NEAR (peakX, xOf (1000.0f), 3.0f);
    EXPECT_LT (peakY, height / 20);
}

TEST (Analyzer, RulerHasTenLevelLinesSevenFrequencyLinesAndTheirLabels)
{
    AnalyzerView view;
    view.analyzer.timerCallback(); // silence: the ruler alone
    const auto image = view.draw();

    // Column 250 and row 250 cross every line and no label.
    EXPECT_EQ (countRuns (height, [&] (int y) { return isRuler (image, 250, y); }), 10);
    EXPECT_EQ (countRuns (width, [&] (int x) { return isRuler (image, x, 250); }), 7);

    const float frequencies[] = { 50, 100, 200, 500, 1000, 2000, 5000 };
    for (const auto f : frequencies)
    {
        const auto column = std::min (static_cast<int> (xOf (f)), width - 1);
        EXPECT_TRUE (isRuler (image, column, 250)) << f;
    }

    // Level labels right-aligned above their lines, -100dB at the bottom up
    // to -10dB; nothing above that.
    for (int t = 0; t < 100; t += 10)
    {
        const auto y = static_cast<int> ((1.0f - static_cast<float> (t) / 100.0f) * height);
        const auto top = y - 20;
        EXPECT_GT (countLit (image, { width - 100, std::max (0, top), 97, 17 }), 20) << t;
    }
    EXPECT_EQ (countLit (image, { width - 100, 0, 97, 26 }), 0);

    // Frequency labels at the bottom, right of their lines; the 5 kHz label
    // would start beyond the right edge.
    for (const auto f : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f })
        EXPECT_GT (countLit (image, { static_cast<int> (xOf (f)) + 4, height - 20, 40, 17 }), 20) << f;
}

TEST (Analyzer, EmptyLevelRangeDrawsNeitherCurveNorLevelLines)
{
    AnalyzerView view;
    view.analyzer.levels = { -40.0f, -40.0f };
    view.fill (-40.0f);
    const auto image = view.draw();

    EXPECT_EQ (countCurve (image, { 0, 0, width, height }), 0);
    EXPECT_EQ (countRuns (height, [&] (int y) { return isRuler (image, 250, y); }), 0);
    EXPECT_EQ (countRuns (width, [&] (int x) { return isRuler (image, x, 250); }), 7);
}

TEST (Analyzer, CurveColourIsWhiteWithTheGivenAlpha)
{
    const struct
    {
        float v;
        juce::uint8 alpha;
    } cases[] = { { -1.0f, 0 }, { 0.0f, 0 }, { 0.5f, 127 }, { 0.999f, 255 }, { 1.0f, 255 }, { 3.0f, 255 } };

    for (const auto& c : cases)
    {
        const auto colour = Analyzer::whiteWithAlpha (c.v);
        EXPECT_EQ (colour.getAlpha(), c.alpha) << c.v;
        EXPECT_EQ (colour.getARGB() & 0xFFFFFFu, 0xFFFFFFu) << c.v;
    }
}

// The ruler is drawn once into an image and laid over each new curve; it must
// still be the drawer's ruler after the view's size or level range changed
// (up to a level of rounding where two of its lines or labels overlap).
TEST (Analyzer, RulerLaidOverTheCurveIsTheDrawersRulerAfterSizeAndLevelChanges)
{
    AnalyzerView view;
    auto& analyzer = view.analyzer;
    view.fill (-std::numeric_limits<float>::infinity()); // no curve: the ruler alone

    const auto onBlack = [] (int w, int h, const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        paint (g);
        return image;
    };

    const std::vector<float> frequencyTicks { 50, 100, 200, 500, 1000, 2000, 5000 };
    const struct
    {
        int w, h;
        juce::Range<float> levels;
        std::vector<float> levelTicks;
    } cases[] = {
        { width, height, { -100.0f, 0.0f }, { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90 } },
        { 320, 240, { -100.0f, 0.0f }, { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90 } },
        { 320, 240, { -60.0f, -20.0f }, { 0, 10, 20, 30 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h) + ", " + juce::String (c.levels.getStart()) + " dB");
        analyzer.setSize (c.w, c.h);
        analyzer.levels = c.levels;

        const auto laid = onBlack (c.w, c.h, [&] (juce::Graphics& g) { analyzer.paint (g); });
        const auto direct = onBlack (c.w, c.h, [&] (juce::Graphics& g)
        {
            analyzer.drawer->drawRuler (analyzer.style, frequencyTicks, c.levelTicks, analyzer.logFrequencies, c.levels, g);
        });

        int largest = 0, lit = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
            {
                largest = std::max (largest, std::abs (brightness (laid, x, y) - brightness (direct, x, y)));
                lit += brightness (direct, x, y) > 20 ? 1 : 0;
            }
        EXPECT_LE (largest, 1);
        EXPECT_GT (lit, c.w) << "the ruler was drawn";
    }
}
