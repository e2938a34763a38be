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

} // namespace vtest
