#pragma once

#include "editor/ValueTreeAttachmentGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps a slider and one property of one settings child equal in both
// directions. The tree always receives a double, whole-number settings
// included. Message thread only.
class ValueTreeSliderAttachment : public juce::Slider::Listener,
                                  public juce::ValueTree::Listener
{
public:
    // Binds at once: a stored value is sent to the slider (which constrains
    // it; the constrained value comes back into the tree asynchronously); a
    // missing property is created from the slider's value. An invalid tree is
    // never written. `undoManager` is not used: settings edits are not undoable.
    ValueTreeSliderAttachment (const juce::ValueTree& tree, juce::Identifier property, juce::Slider& slider,
                               juce::UndoManager* undoManager = nullptr);

    // The slider must still exist.
    ~ValueTreeSliderAttachment() override;

    void sliderValueChanged (juce::Slider* changed) override;
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& changedProperty) override;

private:
    juce::ValueTree tree;
    juce::Slider* slider;
    juce::Identifier property;
    juce::UndoManager* undoManager = nullptr;
    ValueTreeAttachmentGuard guard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeSliderAttachment)
};
