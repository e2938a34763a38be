#pragma once

#include "host/notification/NotificationMediator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class NotificationData;
class StateManager;

// The main window's notification strip: a band over the top of the window's
// content in which short messages slide in, stay, and slide away. Its 16 ms
// timer repaints it, and every repaint advances the strip by one frame.
//
// Owned by the main window, shown by the current content component as its
// topmost child (bounds (0, 0, width, 38), then setHoverMargin (8)). Other
// parts of the program post through its Mediator (NotificationMediator.h).
class Notification : public juce::Component,
                     private juce::Timer,
                     public NotificationMediator
{
public:
    using Mediator = NotificationMediator;
    class PImpl;

    Notification();
    ~Notification() override;

    const Mediator& getMediator() const noexcept { return *this; }

    // The band under the resting label into which the label grows while the
    // mouse is over it: with height h the label rests at h - margin and rises
    // to h. Call it after the strip has its height.
    void setHoverMargin (int margin);

    // The queue and the state of this strip, for looking inside it; posting,
    // withdrawing and showing a message again go through the Mediator.
    // Message thread only.
    NotificationData& getData() noexcept;
    StateManager& getStateManager() noexcept;

    void resized() override;

private:
    friend class NotificationMediator;
    void timerCallback() override;

    std::unique_ptr<PImpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Notification)
};
