#pragma once

#include "tests/support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>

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

// The dialog window called `name` once the message loop has put it on the
// desktop (dialogs open asynchronously), or null after two seconds.
inline juce::DialogWindow* waitForDialog (const juce::String& name)
{
    juce::DialogWindow* dialog = nullptr;
    pumpUntil ([&] {
        for (auto* window : desktopWindows<juce::DialogWindow>())
            if (window->getName() == name)
                dialog = window;
        return dialog != nullptr;
    }, std::chrono::seconds (2));
    return dialog;
}

} // namespace vtest
