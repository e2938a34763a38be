#pragma once

#include "editor/ValueTreeAttachment.h"

// Keeps a toggle button's state and one property of one settings child equal
// in both directions; the tree receives a bool. Message thread only.
class ValueTreeButtonAttachment : public ValueTreeAttachment<juce::Button, juce::Button::Listener>
{
public:
    // Binds at once: a stored value sets the toggle silently; a missing
    // property is created from the toggle. An invalid tree is never written.
    ValueTreeButtonAttachment (const juce::ValueTree& tree, juce::Identifier property, juce::Button& button);

    void buttonClicked (juce::Button* clicked) override;

private:
    // A button delivers its click at once whatever is asked for (it asserts
    // on an asynchronous request), so the immediate one is asked for: the
    // click arrives while the guard is held and is not written back.
    void showInControl (const juce::var& value) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeButtonAttachment)
};
