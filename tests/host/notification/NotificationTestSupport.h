#pragma once

// A notification strip as the program lays it out (38 pixels high, hover
// margin 8), driven frame by frame: each frame() moves the strip on by one
// frame, as a tick of its clock does while the strip is on the screen, and
// paints the whole strip into an image exactly as a repaint of the window
// would, so the state machine and the drawing run their real paths without
// waiting on the 16 ms timer. Strips that need the mouse go on the private
// display as a window of their own; the pointer is moved there for real,
// because the framework asks the X server where it is.

#include "host/notification/ComponentController.h"
#include "host/notification/Notification.h"
#include "host/notification/NotificationData.h"
#include "host/notification/StateManager.h"
#include "tests/support/DesktopInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace vtest
{

using State = StateManager::State;

constexpr int kStripHeight = 38;
constexpr int kHoverMargin = 8;

class Strip
{
public:
    explicit Strip (int width = 180, bool onDesktop = false)
    {
        if (onDesktop)
        {
            notification.setTopLeftPosition (60, 60);
            notification.addToDesktop (0);
        }

        notification.setSize (width, kStripHeight);
        notification.setVisible (true);
        notification.setHoverMargin (kHoverMargin);

        auto* pimpl = notification.getChildComponent (0);
        controllerPointer = pimpl != nullptr ? dynamic_cast<ComponentController*> (pimpl->getChildComponent (0)) : nullptr;
        if (controllerPointer == nullptr)
            throw std::runtime_error ("the strip's controller is not where it should be");
    }

    ~Strip()
    {
        if (notification.isOnDesktop())
            notification.removeFromDesktop();
    }

    // One frame, and its picture.
    void frame()
    {
        controller().advanceFrame();
        image = juce::Image (juce::Image::ARGB, notification.getWidth(), notification.getHeight(), true);
        juce::Graphics g (image);
        notification.paintEntireComponent (g, true);
    }

    void frames (int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }

    // Posts and slides the message fully in (45 frames).
    Notification::Key postAndOpen (const juce::String& text, Notification::Priority priority = Notification::Priority::Normal,
                                   bool autoClose = false, std::function<void()> onClick = {})
    {
        const auto key = mediator.setNotification (text, priority, onClick, autoClose);
        frames (45);
        return key;
    }

    ComponentController& controller() { return *controllerPointer; }
    NotificationData& data() { return notification.getData(); }
    State state() { return notification.getStateManager().state; }
    juce::Point<int> labelPosition() { return controller().label.getPosition(); }
    std::vector<Notification::Key> keys()
    {
        std::vector<Notification::Key> result;
        for (const auto& entry : data().entries)
            result.push_back (entry.key);
        return result;
    }

    // Width in pixels of a text in the label's font, as the strip measures it.
    int textWidthOf (const juce::String& text)
    {
        auto& textLabel = controller().label.textLabel;
        return static_cast<int> (std::ceil (textLabel.getLookAndFeel().getLabelFont (textLabel).getStringWidthFloat (text)));
    }

    // Moves the real pointer to `local` and tells the strip's window.
    void moveMouse (juce::Point<int> local)
    {
        juce::Desktop::setMousePosition (notification.localPointToGlobal (local));
        mouseEvent (notification, local, juce::ModifierKeys(), nextEventTime());
    }

    void click (juce::Point<int> local, juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
    {
        juce::Desktop::setMousePosition (notification.localPointToGlobal (local));
        vtest::click (notification, local, button);
    }

    Notification notification;
    const Notification::Mediator& mediator = notification;
    juce::Image image;

private:
    ComponentController* controllerPointer = nullptr;
};

// Counts what the queue tells its listeners.
struct QueueSpy : NotificationData::Listener
{
    explicit QueueSpy (NotificationData& queue) : data (queue) { data.addListener (this); }
    ~QueueSpy() override { data.removeListener (this); }
    void dataChanged (const std::vector<NotificationInfo>&) override { ++calls; }

    NotificationData& data;
    int calls = 0;
};

// Records every state notification.
struct StateSpy : StateManager::Listener
{
    explicit StateSpy (StateManager& manager) : stateManager (manager) { stateManager.addListener (this); }
    ~StateSpy() override { stateManager.removeListener (this); }
    void stateChanged (State, State newState) override { seen.push_back (newState); }

    StateManager& stateManager;
    std::vector<State> seen;
};

} // namespace vtest
