/*
 * Binds a slider to one settings property as a double: a stored value moves the slider at
 * construction, or else the slider's value creates the property; each move writes back, and each
 * outside change moves the slider.
 */
#include "editor/ValueTreeSliderAttachment.h"

ValueTreeSliderAttachment::ValueTreeSliderAttachment (const juce::ValueTree& settingsChild, juce::Identifier boundProperty,
                                                      juce::Slider& slider, juce::UndoManager*)
    : ValueTreeAttachment (settingsChild, boundProperty, slider)
{
    bind (slider.getValue(), [this] (const juce::var& stored) { showInControl (stored); });
}

void ValueTreeSliderAttachment::sliderValueChanged (juce::Slider* changed) { controlChanged (changed, control.getValue()); }

void ValueTreeSliderAttachment::showInControl (const juce::var& value)
{
    control.setValue (static_cast<double> (value), juce::sendNotificationAsync);
}
