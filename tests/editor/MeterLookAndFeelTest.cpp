// The meter look-and-feel drawn straight into an image at known coordinates:
// each case checks the colour on the track's centre line, where a 6 px
// stroke covers whole pixels and antialiasing leaves the colours exact.

#include "editor/ParameterSliderLookAndFeel.h"
#include "tests/support/Screenshot.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
const juce::Colour kBlack { 0xff000000 };
const juce::Colour kBackground { 0xff0000a0 };
const juce::Colour kTrack { 0xff00a000 };
const juce::Colour kThumb { 0xffa000a0 };
const juce::Colour kMeter { 200, 100, 0 };
const juce::Colour kOver { 55, 155, 255 };

// Horizontal: the track runs from x = 20 to 320 along y = 20; the value's
// proportion p puts the thumb (12 px wide) at 20 + 300 p.
// Vertical: the track runs from y = 320 up to 20 along x = 20.
constexpr int kStart = 20;
constexpr int kLength = 300;
constexpr int kAcross = 40;
constexpr int kCentre = kAcross / 2;

class MeterLookAndFeelTest : public ::testing::Test
{
protected:
    MeterLookAndFeelTest()
    {
        slider.setColour (juce::Slider::backgroundColourId, kBackground);
        slider.setColour (juce::Slider::trackColourId, kTrack);
        slider.setColour (juce::Slider::thumbColourId, kThumb);
        slider.setRange (0.0, 1.0);
    }

    // Draws the slider with its value at proportion p and the meter at m.
    juce::Image draw (juce::Slider::SliderStyle style, float m, double p)
    {
        meterValue = m;
        slider.setSliderStyle (style);
        slider.setValue (p, juce::dontSendNotification);

        const auto horizontal = slider.isHorizontal();
        const auto along = kStart * 2 + kLength + 100;
        slider.setSize (horizontal ? along : kAcross, horizontal ? kAcross : along);

        juce::Image image (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (kBlack);

        const auto start = static_cast<float> (kStart);
        const auto end = static_cast<float> (kStart + kLength);
        if (horizontal)
            lookAndFeel.drawLinearSlider (g, kStart, 0, kLength, kAcross, start + kLength * static_cast<float> (p),
                                          start, end, style, slider);
        else
            lookAndFeel.drawLinearSlider (g, 0, kStart, kAcross, kLength, end - kLength * static_cast<float> (p),
                                          end, start, style, slider);
        return image;
    }

    static juce::Colour onTrack (const juce::Image& image, int along) { return image.getPixelAt (along, kCentre); }

    float meterValue = 0.0f;
    int meterReads = 0;
    ParameterSliderLookAndFeel lookAndFeel { [this] { ++meterReads; return meterValue; }, kMeter };
    juce::Slider slider;
};

TEST_F (MeterLookAndFeelTest, HorizontalMeterCoversItsShareOfTheTrackInTheColourOfItsSideOfTheThumb)
{
    struct Case
    {
        const char* name;
        float m;
        double p;
        // Expected colours on the centre line at these x positions.
        std::vector<std::pair<int, juce::Colour>> pixels;
    };

    const Case cases[] {
        // Ends at 95, short of the thumb at 170: meter colour, then the value track, then the background.
        { "quarter, short of the thumb", 0.25f, 0.5, { { 30, kMeter }, { 90, kMeter }, { 120, kTrack }, { 250, kBackground } } },
        // Ends exactly at the thumb: reaching it counts as over.
        { "half, at the thumb", 0.5f, 0.5, { { 30, kOver }, { 160, kOver }, { 170, kThumb }, { 250, kBackground } } },
        // Not clamped: runs 90 px past the track's right end (320), to 410.
        { "past the end", 1.3f, 0.5, { { 30, kOver }, { 250, kOver }, { 340, kOver }, { 405, kOver }, { 430, kBlack } } },
        // Zero length at the minimum: the thumb covers the start and nothing else is drawn.
        { "empty at the minimum", 0.0f, 0.0, { { 20, kThumb }, { 40, kBackground }, { 250, kBackground } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = draw (juce::Slider::LinearHorizontal, c.m, c.p);
        for (const auto& [x, colour] : c.pixels)
            EXPECT_EQ (onTrack (image, x), colour) << "x = " << x;

        // The meter stays on the track: nothing of it above the stroke.
        EXPECT_EQ (vtest::countPixels (image, { 0, 0, image.getWidth(), 10 }, kMeter, 0), 0);
        EXPECT_EQ (vtest::countPixels (image, { 0, 0, image.getWidth(), 10 }, kOver, 0), 0);
    }
}

TEST_F (MeterLookAndFeelTest, VerticalMeterGrowsUpwardsFromTheBottom)
{
    // Track from y = 320 (bottom) to 20; value at 50 % puts the thumb at
    // y = 170; a quarter of the track is y = 245..320.
    const auto image = draw (juce::Slider::LinearVertical, 0.25f, 0.5);
    const auto at = [&image] (int y) { return image.getPixelAt (kCentre, y); };

    EXPECT_EQ (at (310), kMeter);
    EXPECT_EQ (at (255), kMeter);
    EXPECT_EQ (at (220), kTrack);
    EXPECT_EQ (at (60), kBackground);
    EXPECT_EQ (at (170), kThumb);

    // Upwards from the bottom, nothing at the top end of the track.
    EXPECT_EQ (vtest::countPixels (image, { 0, 0, kAcross, 200 }, kMeter, 0), 0);
}

TEST_F (MeterLookAndFeelTest, OverColourInvertsRedGreenAndBlue)
{
    EXPECT_EQ (lookAndFeel.getOverColour(), kOver);

    const auto image = draw (juce::Slider::LinearHorizontal, 1.0f, 0.5);
    const auto pixel = onTrack (image, 60);
    EXPECT_EQ (pixel.getRed(), 55);
    EXPECT_EQ (pixel.getGreen(), 155);
    EXPECT_EQ (pixel.getBlue(), 255);
    EXPECT_EQ (pixel.getAlpha(), 255);

    // Alpha is kept.
    ParameterSliderLookAndFeel translucent { [] { return 0.0f; }, juce::Colour (0x800a141e) };
    EXPECT_EQ (translucent.getOverColour(), juce::Colour (0x80f5ebe1));
}

TEST_F (MeterLookAndFeelTest, BarStylesDrawTheFrameworkBarOnly)
{
    for (const auto style : { juce::Slider::LinearBar, juce::Slider::LinearBarVertical })
    {
        meterReads = 0;
        const auto image = draw (style, 1.0f, 0.5);

        EXPECT_GT (vtest::countPixels (image, image.getBounds(), kTrack, 0), 0);
        EXPECT_EQ (vtest::countPixels (image, image.getBounds(), kMeter, 0), 0);
        EXPECT_EQ (vtest::countPixels (image, image.getBounds(), kOver, 0), 0);
        EXPECT_EQ (meterReads, 0);
    }
}

// A source that gives no finite number draws no meter, and the rest of the
// slider as usual; a path to such a point made the renderer's integer bounds
// overflow (undefined behaviour).
TEST_F (MeterLookAndFeelTest, NonFiniteMeterDrawsNoLine)
{
    for (const auto m : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() })
        for (const auto style : { juce::Slider::LinearHorizontal, juce::Slider::LinearVertical })
        {
            SCOPED_TRACE (juce::String (m) + (style == juce::Slider::LinearHorizontal ? " horizontal" : " vertical"));
            const auto image = draw (style, m, 0.5);

            EXPECT_EQ (vtest::countPixels (image, image.getBounds(), kMeter, 0), 0);
            EXPECT_EQ (vtest::countPixels (image, image.getBounds(), kOver, 0), 0);
            EXPECT_GT (vtest::countPixels (image, image.getBounds(), kTrack, 0), 0);
            EXPECT_GT (vtest::countPixels (image, image.getBounds(), kThumb, 0), 0);
        }
}

TEST_F (MeterLookAndFeelTest, BusyMeterDrawsAnEmptyMeterWithoutWaiting)
{
    // Another thread holds the mutex until the paint is over, so a paint
    // that waited for it would never return.
    std::promise<void> locked, painted;
    std::thread holder ([&]
    {
        const std::lock_guard<std::mutex> hold (lookAndFeel.meterMutex);
        locked.set_value();
        painted.get_future().wait();
    });
    locked.get_future().wait();

    const auto image = draw (juce::Slider::LinearHorizontal, 1.0f, 0.5);
    painted.set_value();
    holder.join();

    EXPECT_EQ (meterReads, 0);
    EXPECT_EQ (onTrack (image, 60), kTrack);
    EXPECT_EQ (vtest::countPixels (image, image.getBounds(), kOver, 0), 0);
}

} // namespace
