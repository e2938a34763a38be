#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <mutex>
#include <optional>

// Draws a live meter inside a linear slider's track: a line from the track's
// start covering the fraction `meter()` of its length, over the value track
// and under the thumb; in the meter colour while it stays short of the
// slider's position, in the inverted colour once it reaches it. Everything
// else is drawn as LookAndFeel_V4 draws it. Set it on one slider, repaint that
// slider periodically, and keep it alive longer than the slider's use of it.
class ParameterSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // `meter` returns the fraction of the track to cover (normally 0..1, not
    // clamped); it is called on the message thread at every paint.
    ParameterSliderLookAndFeel (std::function<float()>&& meter, juce::Colour meterColour);

    // Waits for a meter read in progress.
    ~ParameterSliderLookAndFeel() override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

    juce::Colour getMeterColour() const noexcept { return meterColour; }
    juce::Colour getOverColour() const noexcept { return overColour; }

    // Whether the meter now reads other than the last drawing showed (true
    // before the first). A slider repaints itself when it moves, so its owner
    // needs to repaint it for the meter only when this says so.
    bool meterChangedSinceDrawn();

private:
    // The meter's value, or an empty meter while the source is busy.
    float readMeter();

    std::function<float()> meter;
    const juce::Colour meterColour;
    const juce::Colour overColour;
    std::optional<float> drawnMeter; // message thread only

public:
    // Keeps a meter read and destruction apart. A paint only tries it and
    // draws an empty meter when it is busy, so a paint never waits.
    std::mutex meterMutex;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSliderLookAndFeel)
};
