#pragma once

#include "editor/ValueTreeAttachment.h"

// Keeps a slider and one property of one settings child equal in both
// directions. The tree always receives a double, whole-number settings
// included. Message thread only.
class ValueTreeSliderAttachment : public ValueTreeAttachment<juce::Slider, juce::Slider::Listener>
{
public:
    // Binds at once: a stored value is sent to the slider (which constrains
    // it; the constrained value comes back into the tree asynchronously); a
    // missing property is created from the slider's value. An invalid tree is
    // never written. `undoManager` is not used: settings edits are not undoable.
    ValueTreeSliderAttachment (const juce::ValueTree& tree, juce::Identifier property, juce::Slider& slider,
                               juce::UndoManager* undoManager = nullptr);

    void sliderValueChanged (juce::Slider* changed) override;

private:
    // Asynchronous, so that a value the slider constrains comes back into the
    // tree through the ordinary slider-to-tree path, once the guard is free.
    void showInControl (const juce::var& value) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeSliderAttachment)
};
