#pragma once

#include "editor/ValueTreeAttachmentGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps a toggle button's state and one property of one settings child equal
// in both directions; the tree receives a bool. Message thread only.
class ValueTreeButtonAttachment : public juce::Button::Listener,
                                  public juce::ValueTree::Listener
{
public:
    // Binds at once: a stored value sets the toggle silently; a missing
    // property is created from the toggle. An invalid tree is never written.
    ValueTreeButtonAttachment (const juce::ValueTree& tree, juce::Identifier property, juce::Button& button);

    // The button must still exist.
    ~ValueTreeButtonAttachment() override;

    void buttonClicked (juce::Button* clicked) override;
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& changedProperty) override;

private:
    juce::ValueTree tree;
    juce::Button* button;
    juce::Identifier property;
    juce::UndoManager* undoManager = nullptr;
    ValueTreeAttachmentGuard guard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeButtonAttachment)
};
