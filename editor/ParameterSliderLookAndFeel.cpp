/*
 * Draws a linear slider with a meter line in its track. Each paint strokes the background track,
 * then the value track, then the meter from the track's start, then the thumb or the value
 * pointers. The meter line is drawn in its own colour or in the inverted one, depending on whether
 * it falls short of the slider's position. Every meter read goes through readMeter, which only
 * try-locks the mutex that the destructor locks. The value each paint drew is kept in drawnMeter,
 * so meterChangedSinceDrawn can tell a timer whether a repaint is due.
 */
#include "editor/ParameterSliderLookAndFeel.h"

#include <cmath>

namespace
{
// Each RGB channel is mirrored and alpha is kept; for example, red 0x20, green 0xC0, blue 0x40
// become 0xDF, 0x3F, 0xBF.
juce::Colour inverted (juce::Colour colour)
{
    return juce::Colour (static_cast<juce::uint8> (255 - colour.getRed()),
                         static_cast<juce::uint8> (255 - colour.getGreen()),
                         static_cast<juce::uint8> (255 - colour.getBlue()),
                         colour.getAlpha());
}
} // namespace

ParameterSliderLookAndFeel::ParameterSliderLookAndFeel (std::function<float()>&& meterToUse, juce::Colour colour)
    : meter (std::move (meterToUse)), meterColour (colour), overColour (inverted (colour))
{
}

ParameterSliderLookAndFeel::~ParameterSliderLookAndFeel()
{
    // A read that began before destruction finishes before the source goes.
    const std::lock_guard<std::mutex> lock (meterMutex);
}

float ParameterSliderLookAndFeel::readMeter()
{
    // A paint never waits: while the source is busy the meter is empty.
    if (const std::unique_lock<std::mutex> lock (meterMutex, std::try_to_lock); lock.owns_lock())
        return meter();

    return 0.0f;
}

bool ParameterSliderLookAndFeel::meterChangedSinceDrawn()
{
    // With no drawing yet there is nothing to compare against, so a first repaint is always asked
    // for.
    if (! drawnMeter.has_value())
        return true;

    const auto m = readMeter();
    const auto drawn = *drawnMeter;
    // A NaN meter that stays NaN counts as unchanged; otherwise NaN != NaN would ask for a repaint
    // on every tick.
    return ! (m == drawn || (std::isnan (m) && std::isnan (drawn)));
}

void ParameterSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                   float sliderPos, float minSliderPos, float maxSliderPos,
                                                   juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // A bar fills its whole body; there is no track to draw a meter in.
    if (slider.isBar())
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    using Style = juce::Slider::SliderStyle;
    const auto isTwoValue = style == Style::TwoValueHorizontal || style == Style::TwoValueVertical;
    const auto isThreeValue = style == Style::ThreeValueHorizontal || style == Style::ThreeValueVertical;
    const auto horizontal = slider.isHorizontal();

    const auto left = static_cast<float> (x);
    const auto top = static_cast<float> (y);
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    // The track width is capped at 6 pixels, or at a quarter of the slider's thickness when that
    // is smaller; a 20-pixel-high horizontal slider gets 5.
    const auto trackWidth = juce::jmin (6.0f, horizontal ? h * 0.25f : w * 0.25f);
    const juce::PathStrokeType stroke { trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };

    // A vertical track starts at the bottom, so low values and the meter grow upward.
    const juce::Point<float> trackStart { horizontal ? left : left + w * 0.5f, horizontal ? top + h * 0.5f : top + h };
    const juce::Point<float> trackEnd { horizontal ? left + w : trackStart.x, horizontal ? trackStart.y : top };

    const auto strokeLine = [&g, &stroke] (juce::Point<float> from, juce::Point<float> to, juce::Colour colour)
    {
        juce::Path path;
        path.startNewSubPath (from);
        path.lineTo (to);
        g.setColour (colour);
        g.strokePath (path, stroke);
    };

    strokeLine (trackStart, trackEnd, slider.findColour (juce::Slider::backgroundColourId));

    // Two- and three-value positions come without the x/y offset, as the
    // framework's own drawing has them.
    const auto onTrack = [&] (float position, bool offset)
    {
        const auto across = horizontal ? (offset ? top : 0.0f) + h * 0.5f : (offset ? left : 0.0f) + w * 0.5f;
        return horizontal ? juce::Point<float> { position, across } : juce::Point<float> { across, position };
    };

    juce::Point<float> minPoint, maxPoint, thumbPoint;
    if (isTwoValue || isThreeValue)
    {
        minPoint = onTrack (minSliderPos, false);
        thumbPoint = onTrack (sliderPos, false);
        maxPoint = onTrack (maxSliderPos, false);
    }
    else
    {
        // For a single value, the value track runs from the track's start to sliderPos, which
        // already includes the x/y offset.
        minPoint = trackStart;
        maxPoint = onTrack (sliderPos, true);
    }

    const auto thumbWidth = static_cast<float> (getSliderThumbRadius (slider));
    strokeLine (minPoint, isThreeValue ? thumbPoint : maxPoint, slider.findColour (juce::Slider::trackColourId));

    const auto m = readMeter();
    // The value is recorded before the finiteness test, so a non-finite meter still counts as
    // drawn and does not keep triggering repaints.
    drawnMeter = m;

    // Not clamped: a value past 1 visibly runs past the track's end. A meter
    // that is no finite number has no end on the track and draws no line: the
    // renderer's integer bounds of a path through such a point overflow.
    if (std::isfinite (m))
    {
        // For example, with left 10, width 200 and m 0.25, the horizontal meter ends at x 60; a
        // vertical one rises h * m from the bottom.
        const juce::Point<float> meterEnd { horizontal ? left + w * m : trackStart.x,
                                            horizontal ? trackStart.y : (top + h) - h * m };
        // This is the slider's value as a 0..1 share of its length, the same unit as the meter, so
        // the two compare directly.
        const auto position = static_cast<float> (slider.valueToProportionOfLength (slider.getValue()));

        // Reaching the thumb counts as over.
        strokeLine (trackStart, meterEnd, m < position ? meterColour : overColour);
    }

    const auto thumbColour = slider.findColour (juce::Slider::thumbColourId);

    // Two-value styles have no central thumb; only their two pointers mark them.
    if (! isTwoValue)
    {
        g.setColour (thumbColour);
        g.fillEllipse (juce::Rectangle<float> (thumbWidth, thumbWidth).withCentre (isThreeValue ? thumbPoint : maxPoint));
    }

    if (isTwoValue || isThreeValue)
    {
        // The pointers' offsets are kept within the slider's thickness, so that they stay beside
        // the track on narrow sliders.
        const auto sr = juce::jmin (trackWidth, (horizontal ? h : w) * 0.4f);
        const auto size = trackWidth * 2.0f;

        if (horizontal)
        {
            drawPointer (g, minSliderPos - sr, juce::jmax (0.0f, top + h * 0.5f - size), size, thumbColour, 2);
            drawPointer (g, maxSliderPos - trackWidth, juce::jmin (top + h - size, top + h * 0.5f), size, thumbColour, 4);
        }
        else
        {
            drawPointer (g, juce::jmax (0.0f, left + w * 0.5f - size), minSliderPos - trackWidth, size, thumbColour, 1);
            drawPointer (g, juce::jmin (left + w - size, left + w * 0.5f), maxSliderPos - sr, size, thumbColour, 3);
        }
    }
}
