#pragma once

#include "host/notification/NotificationMediator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class NotificationData;
class StateManager;

// The main window's notification strip: a band over the top of the window's
// content in which short messages slide in, stay, and slide away. Its 16 ms
// timer is the strip's frame clock: each tick advances the strip by exactly
// one frame and repaints it, as long as the strip can be seen (on a visible,
// not minimised window). A repaint for any other reason only draws the
// current frame again. The clock is a public base so that a test can stop it
// and give the ticks itself.
//
// Owned by the main window, shown by the current content component as its
// topmost child (bounds (0, 0, width, 38), then setHoverMargin (8)). Other
// parts of the program post through its Mediator (NotificationMediator.h).
class Notification : public juce::Component,
                     public juce::Timer,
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

    // One tick of the frame clock.
    void timerCallback() override;

    // The frame clock's period: the strip's animations are counted in frames.
    static constexpr int kFramePeriodMs = 16;

private:
    friend class NotificationMediator;

    // Visible, as every component it lies in, in a window on the screen
    // (which may be minimised).
    bool isInAVisibleWindow() const;

    std::unique_ptr<PImpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Notification)
};
