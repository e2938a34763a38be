#pragma once

// Helpers of the editor's suites; their components take input as in
// tests/support/DesktopInput.h.

#include "tests/support/DesktopInput.h"
#include "tests/support/DesktopWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <stdexcept>
#include <string>

namespace vtest
{

// The child at `index` as `T` (the test fails when it is something else).
template <typename T>
T& child (juce::Component& parent, int index)
{
    auto* found = dynamic_cast<T*> (parent.getChildComponent (index));

    if (found == nullptr)
        throw std::runtime_error ("child " + std::to_string (index) + " is not of the expected type");

    return *found;
}

// The text box of a slider (its one label child).
inline juce::Label& valueBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;

    throw std::runtime_error ("slider without a text box");
}

// As the user does it: open the slider's text box, type, press return.
inline void typeInto (juce::Slider& slider, const juce::String& text)
{
    auto& box = valueBox (slider);
    box.showEditor();
    if (auto* editor = box.getCurrentTextEditor())
        editor->setText (text, false);
    else
        throw std::runtime_error ("the text box opens no editor");
    box.hideEditor (false);
}

} // namespace vtest
