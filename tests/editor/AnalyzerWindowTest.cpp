/*
 * Tests the Analyzer window built on a prepared processor: the frame and transform sizes it picks
 * from the processor's sample rate, its fixed 640 x 480 content and title-bar buttons, its close
 * action, the pitch marker, and the spectrum of the processor's input. openWindow stops the
 * Analyzer's timer, so a tick happens only when a test calls timerCallback and each drawing shows
 * a known frame. Images are painted on black and read back pixel by pixel: the opaque curve is
 * white, the half-transparent ruler grey and the marker the look-and-feel's thumb colour.
 */
#include "bench/RenderSupport.h"
#include "editor/Analyzer.h"
#include "editor/AnalyzerWindow.h"
#include "engine/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
constexpr int width = 640;
constexpr int height = 480;

// Two decades, 50 Hz to 5 kHz, span the width on a log axis; for 1000 Hz, log10 (20) / 2 * 640 is
// about 416.3.
float xOf (float frequency) { return std::log10 (frequency / 50.0f) / 2.0f * static_cast<float> (width); }

// The content with its Analyzer, drawn on black as the window would draw it.
juce::Image draw (AnalyzerWindow::ContentComponent& content)
{
    juce::Image image (juce::Image::RGB, content.getWidth(), content.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    // Painting the whole component takes in its child Analyzer, which draws the curve, ruler and
    // marker.
    content.paintEntireComponent (g, false);
    return image;
}

// Mean column of the pixels in `row` that have the marker's colour; -1 when none.
float markerColumn (const juce::Image& image, int row, juce::Colour marker)
{
    float sum = 0.0f;
    int count = 0;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const auto c = image.getPixelAt (x, row);
        // A pixel matches when each channel differs from the marker's by at most 7.
        if (std::abs (c.getRed() - marker.getRed()) < 8 && std::abs (c.getGreen() - marker.getGreen()) < 8
            && std::abs (c.getBlue() - marker.getBlue()) < 8)
        {
            sum += static_cast<float> (x);
            ++count;
        }
    }
    // The 0.5 moves the mean from a pixel's left edge to its centre, so a marker one pixel wide at
    // x = 416 reads 416.5 and compares directly with xOf.
    return count > 0 ? sum / static_cast<float> (count) + 0.5f : -1.0f;
}

// The curve is opaque white; the ruler is half-transparent and the marker coloured.
bool isCurve (const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt (x, y);
    // All three channels must be bright, so a marker pixel with only one or two high channels is
    // not taken for curve.
    return std::min ({ c.getRed(), c.getGreen(), c.getBlue() }) > 200;
}

int countCurve (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += isCurve (image, x, y) ? 1 : 0;
    return n;
}

juce::AudioBuffer<float> readVoice (const char* name)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (juce::File (VIRELOMA_AUDIO_DIR).getChildFile (name)));
    // An unreadable file gives an empty buffer, which fails the caller's sample-count assertion
    // instead of reading through a null reader.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> voice (1, static_cast<int> (reader->lengthInSamples));
    // Reads from the file's start into the mono buffer, taking the left channel only.
    reader->read (&voice, 0, voice.getNumSamples(), 0, true, false);
    return voice;
}

struct AnalyzerWindowTest : ::testing::Test
{
};

// A window whose Analyzer is ticked by hand.
std::unique_ptr<AnalyzerWindow> openWindow (OrbelantAudioProcessor& processor, std::function<void()> onClose = {})
{
    auto window = std::make_unique<AnalyzerWindow> (processor, std::move (onClose));
    // Without this the timer could compute a new spectrum between a test's steps.
    window->content->analyzer->stopTimer();
    return window;
}
} // namespace

TEST_F (AnalyzerWindowTest, IsSizedForTheProcessorRate)
{
    // Rates up to 50 kHz keep 2048-sample frames and 8192-point transforms; from there the frame
    // grows with the rate, while the table expects the transform order to stop at 14.
    const struct
    {
        double rate;
        int order, transformOrder;
    } cases[] = {
        { 44100.0, 11, 13 }, { 48000.0, 11, 13 },  { 22050.0, 11, 13 },  { 50000.0, 11, 13 },
        { 96000.0, 12, 14 }, { 176400.0, 13, 14 }, { 384000.0, 14, 14 },
    };

    for (const auto& c : cases)
    {
        OrbelantAudioProcessor processor;
        vtool::prepare (processor, c.rate, 512);
        const auto window = openWindow (processor);
        const auto& analyzer = *window->content->analyzer;

        EXPECT_EQ (analyzer.windowOrder, c.order) << c.rate;
        EXPECT_EQ (analyzer.fftOrder, c.transformOrder) << c.rate;
        EXPECT_EQ (analyzer.sampleRate, static_cast<int> (c.rate));
        // Equal sizes mean one pass of the processor's ring yields exactly one Analyzer frame.
        EXPECT_EQ (analyzer.input.size, processor.analyzerRingBuffer->size) << "the ring fills the frame";
        EXPECT_EQ (analyzer.levels, juce::Range<float> (-100.0f, 0.0f));
        EXPECT_EQ (analyzer.frequencies, juce::Range<float> (50.0f, 5000.0f));
    }
}

TEST_F (AnalyzerWindowTest, ShowsA640By480ContentUnderItsTitleBarWithACloseButtonOnly)
{
    OrbelantAudioProcessor processor;
    vtool::prepare (processor, 48000.0, 512);
    const auto window = openWindow (processor);

    EXPECT_EQ (window->getName(), "Analyzer");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (window->isResizable());
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getMaximiseButton(), nullptr);

    auto& content = *window->content;
    EXPECT_EQ (window->getContentComponent(), &content);
    EXPECT_EQ (content.getLocalBounds(), juce::Rectangle<int> (0, 0, width, height));
    EXPECT_EQ (content.analyzer->getBounds(), content.getLocalBounds());
    EXPECT_EQ (content.analyzer->getParentComponent(), &content);

    // Grown around the content from the spot that centring at 640 x 480 chose.
    const auto border = window->getContentComponentBorder();
    EXPECT_EQ (window->getWidth(), width + border.getLeftAndRight());
    EXPECT_EQ (window->getHeight(), height + border.getTopAndBottom());
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The window was centred for a 640 x 480 size and then grew by its border, so its top-left is
    // the screen's centre minus half the content size.
    EXPECT_EQ (window->getPosition(), screen.getCentre() - juce::Point<int> (width / 2, height / 2));
}

TEST_F (AnalyzerWindowTest, CloseButtonRunsTheCloseActionAndDestructionDoesNot)
{
    OrbelantAudioProcessor processor;
    vtool::prepare (processor, 48000.0, 512);

    int closed = 0;
    auto window = openWindow (processor, [&] { ++closed; });
    window->getCloseButton()->triggerClick();
    // triggerClick delivers the click through the message loop, so the action runs only once the
    // queue is pumped.
    vtest::pump();
    EXPECT_EQ (closed, 1);
    window.reset();
    // Destroying the window does not call the close action again.
    EXPECT_EQ (closed, 1);

    // The usual action deletes the window from inside its own handler.
    std::unique_ptr<AnalyzerWindow> slot;
    // The action frees the very window whose close handler is running; the test checks that this
    // ends with an empty slot and one more call.
    slot = openWindow (processor, [&] {
        slot.reset();
        ++closed;
    });
    slot->getCloseButton()->triggerClick();
    vtest::pump();
    EXPECT_EQ (slot, nullptr);
    EXPECT_EQ (closed, 2);

    // Without an action the button does nothing.
    const auto plain = openWindow (processor);
    // With an empty action, pressing close leaves the window visible.
    plain->closeButtonPressed();
    EXPECT_TRUE (plain->isVisible());
}

TEST_F (AnalyzerWindowTest, PitchMarkerStandsAtTheDetectedPitch)
{
    OrbelantAudioProcessor processor;
    const auto marker = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::Slider::thumbColourId);

    {
        // No engine yet: no marker.
        const auto window = openWindow (processor);
        // No prepare has been made, so the marker colour does not occur on row 250; the scope
        // closes this window before the processor is prepared.
        EXPECT_LT (markerColumn (draw (*window->content), 250, marker), 0.0f);
    }

    vtool::prepare (processor, 48000.0, 512);
    const auto window = openWindow (processor);

    // Away from the ruler's frequency lines so that the marker shows clean.
    for (const auto pitch : { 120.0f, 425.0f, 3000.0f })
    {
        // Each draw reads the stored pitch directly; no tick is needed to move the marker.
        processor.voiceTransformer->currentPitch.store (pitch);
        EXPECT_NEAR (markerColumn (draw (*window->content), 250, marker), xOf (pitch), 1.0f) << pitch;
    }

    // No pitch to place: nothing to draw, and nothing else disturbed.
    for (const auto pitch : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        processor.voiceTransformer->currentPitch.store (pitch);
        EXPECT_LT (markerColumn (draw (*window->content), 250, marker), 0.0f) << pitch;
    }

    // A real voice: the marker follows what the detector measured, 220 Hz.
    const auto voice = readVoice ("vowel_a_f220_48000.wav");
    ASSERT_GT (voice.getNumSamples(), 48000);
    // Rendered in 512-sample blocks; the 5-pixel tolerance leaves room for what the detector
    // measures.
    vtool::render (processor, voice, 512);
    EXPECT_NEAR (markerColumn (draw (*window->content), 250, marker), xOf (220.0f), 5.0f);
}

TEST_F (AnalyzerWindowTest, DrawsTheSpectrumOfTheProcessorInput)
{
    OrbelantAudioProcessor processor;
    vtool::prepare (processor, 48000.0, 512);
    const auto window = openWindow (processor);
    auto& content = *window->content;

    // Nothing played yet: the frame is silent.
    draw (content);
    // The draw before this tick handed over a silent frame, so the spectrum it computes draws no
    // curve.
    content.analyzer->timerCallback();
    EXPECT_EQ (countCurve (draw (content)), 0);

    // 4096 samples of a half-scale 1 kHz tone are two full 2048-sample frames.
    juce::AudioBuffer<float> tone (1, 4096);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * static_cast<float> (i) / 48000.0f));
    vtool::render (processor, tone, 512);

    // A paint hands the newest frame to the Analyzer, its next tick turns it
    // into the spectrum that the following paint draws.
    draw (content);
    content.analyzer->timerCallback();
    const auto image = draw (content);
    ASSERT_GT (countCurve (image), 0);

    int peakX = -1;
    // Scanning rows from the top, the first curve pixel found is the spectrum's highest point, the
    // tone's peak.
    for (int y = 0; y < height && peakX < 0; ++y)
        for (int x = 0; x < width && peakX < 0; ++x)
            if (isCurve (image, x, y))
                peakX = x;
    EXPECT_NEAR (peakX, xOf (1000.0f), 3.0f);
}

