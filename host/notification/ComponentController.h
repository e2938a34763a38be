#pragma once

#include "host/notification/Animation.h"
#include "host/notification/NotificationData.h"
#include "host/notification/NotificationLabel.h"
#include "host/notification/OpenButton.h"
#include "host/notification/StateManager.h"
#include "host/notification/TransitionTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Fills the notification strip: follows the queue and the state, advances the
// strip by one frame on each tick of the strip's frame clock, and handles the
// mouse on the label and the open button. It draws nothing itself. Message
// thread only; its click and menu commands change the queue without the
// queue's mutex.
class ComponentController : public juce::Component,
                            public NotificationData::Listener,
                            public juce::Button::Listener,
                            public StateManager::Listener
{
public:
    explicit ComponentController (NotificationData& data);
    ~ComponentController() override;

    // Makes an entry the label's message; its text appears at the middle of
    // the next opening. Key 0 is ignored.
    void assignNotification (const NotificationInfo& info);

    void dataChanged (const std::vector<NotificationInfo>& entries) override;
    void stateChanged (StateManager::State oldState, StateManager::State newState) override;
    void buttonClicked (juce::Button* button) override;

    // One frame of the strip: count, advance, place the label and the button,
    // then the label's and the button's own frame where they can be seen. It
    // runs once per tick, never in a paint: a repaint only draws the frame, so
    // the repaints that the moves themselves cause add no frames.
    void advanceFrame();

    // The strip is hidden or closed and nothing in it is still moving, so the
    // next frame would draw the same picture again.
    bool isClosedAndAtRest() const;

    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;

    // Sets the band under the resting label (see Notification::setHoverMargin).
    void setHoverMargin (int margin);

    // The strip's right-click menu, and what choosing one of its items does.
    enum MenuItem
    {
        minimizeItem = 1,
        removeItem = 2,
        clearAllItem = 3
    };
    static juce::PopupMenu createMenu();
    void menuItemChosen (int result);

    int hoverMargin = 0;
    NotificationData& data;
    StateManager stateManager;
    TransitionTimer transitionTimer { stateManager };
    Animation animation { stateManager, transitionTimer };
    OpenButton openButton;
    NotificationLabel label { stateManager, transitionTimer };

private:
    int labelRestingHeight() const noexcept { return getHeight() - hoverMargin; }
    // A child that a repaint of the whole strip would draw.
    bool isInView (const juce::Component& child) const;
    // Removes the shown entry (if any), tells the listeners and shows the one
    // under it; the caller decides what happens to the strip.
    void removeShown();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentController)
};
