#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vtest
{

// The top-level windows of type T currently on the desktop.
template <typename T>
juce::Array<T*> desktopWindows()
{
    juce::Array<T*> found;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<T*> (desktop.getComponent (i)))
            found.add (window);

    return found;
}

} // namespace vtest
