#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>

// One of the editor's non-modal tool windows: titled, a close button only,
// not resizable, on the desktop from the start, in the default look-and-feel's
// window colour. It owns its content and the action its close button runs;
// destroying the window never runs that action. Message thread only.
template <typename Content>
class ToolWindow : public juce::DocumentWindow
{
public:
    ~ToolWindow() override
    {
        // The content is ours to delete; the framework window only lets go of it.
        clearContentComponent();
    }

    // Runs the close action, if one is set, and nothing else.
    void closeButtonPressed() override
    {
        if (closeAction == nullptr)
            return;

        // The action normally deletes this window and with it the member that
        // holds the action; running a copy keeps the running callable alive to
        // its end. Nothing of this window may be touched after it returns.
        const auto action = closeAction;
        action();
    }

    // The content's only owner: it goes before the framework window's base,
    // which therefore never deletes it itself.
    std::unique_ptr<Content> content;

    // Run by the close button; it may delete this window.
    std::function<void()> closeAction;

protected:
    ToolWindow (const juce::String& title, std::function<void()> action)
        : juce::DocumentWindow (title,
                                juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                juce::DocumentWindow::closeButton,
                                true),
          closeAction (std::move (action))
    {
        setResizable (false, false);
    }

    // Takes the content and shows the window centred on the screen around a
    // content area of the given size: the window grows by its title bar and
    // border, and its top-left corner stays where centring put it.
    void show (std::unique_ptr<Content> newContent, int contentWidth, int contentHeight)
    {
        content = std::move (newContent);

        centreWithSize (contentWidth, contentHeight);
        content->setSize (contentWidth, contentHeight);
        setContentNonOwned (content.get(), true);

        // Shown only at its final size: a window that grows right after it
        // appears may never be told by X to paint the strip it grew by (JUCE
        // asks for the repaint while its peer still has the old size), which
        // then stays black until something else repaints there.
        setVisible (true);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolWindow)
};
