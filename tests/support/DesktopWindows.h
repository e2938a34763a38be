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

// The popup menus, dialog windows and alert boxes on the desktop. One that
// was closed stays until the message loop has run its callbacks and deleted it.
inline juce::Array<juce::Component*> menusAndDialogs()
{
    juce::Array<juce::Component*> found;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);

        // The framework's menu window is a private class, named "menu".
        if (window->getName() == "menu" || dynamic_cast<juce::DialogWindow*> (window) != nullptr
            || dynamic_cast<juce::AlertWindow*> (window) != nullptr)
            found.add (window);
    }

    return found;
}

// Closes every modal menu and dialog and waits until the message loop has run
// their callbacks and deleted them; whether they are all gone.
inline bool dismissMenusAndDialogs (std::chrono::milliseconds timeout = std::chrono::seconds (5))
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    return pumpUntil ([] { return menusAndDialogs().isEmpty(); }, timeout);
}

} // namespace vtest
