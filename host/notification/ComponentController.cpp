#include "host/notification/ComponentController.h"

ComponentController::ComponentController (NotificationData& queue)
    : data (queue)
{
    data.addListener (this);
    openButton.addListener (this);
    label.addMouseListener (this, true);
    stateManager.addListener (this);

    // The button lies above the label.
    addAndMakeVisible (label);
    addAndMakeVisible (openButton);
    setInterceptsMouseClicks (false, true);
}

ComponentController::~ComponentController()
{
    data.removeListener (this);
    stateManager.removeListener (this);
    label.removeMouseListener (this);
    openButton.removeListener (this);
}

void ComponentController::assignNotification (const NotificationInfo& info)
{
    if (info.key == 0)
        return;

    label.info = info;
    animation.assign (info);
    transitionTimer.autoClose = info.autoClose;
}

void ComponentController::dataChanged (const std::vector<NotificationInfo>& entries)
{
    if (! entries.empty() && entries.back().key != label.info.key)
        assignNotification (entries.back());

    if (entries.empty())
        stateManager.setStateUnlessAlready (StateManager::State::Closing);

    openButton.hasNotifications = ! entries.empty();
}

void ComponentController::stateChanged (StateManager::State, StateManager::State newState)
{
    // The label sinks back while it slides away.
    if (newState == StateManager::State::Closing)
        label.hover.retarget (0.0f);
}

void ComponentController::buttonClicked (juce::Button* button)
{
    if (button != &openButton || data.entries.empty())
        return;

    assignNotification (data.entries.back());
    stateManager.setStateUnlessAlready (StateManager::State::Reopening);
}

void ComponentController::resized()
{
    const auto w = getWidth();
    label.setSize (w, labelRestingHeight());

    if (stateManager.state == StateManager::State::Hidden)
    {
        label.setTopLeftPosition (w, 0);
        openButton.setTopLeftPosition (w, 0);
    }

    openButton.setSize (w, labelRestingHeight() / 2);
    animation.areaWidth = w;
    animation.areaHeight = labelRestingHeight();
}

void ComponentController::setHoverMargin (int margin)
{
    hoverMargin = margin;
    label.restingHeight = labelRestingHeight();
    label.raisedHeight = getHeight();
    resized();
}

void ComponentController::advanceFrame()
{
    transitionTimer.tick();
    animation.colour.advance();
    animation.position.advance();

    if (stateManager.state != StateManager::State::Hidden)
    {
        const auto p = animation.position.value();
        const auto c = animation.colour.value();
        label.setTopLeftPosition (p);

        // The button grows from nothing to half the resting label as the label
        // slides up out of the strip.
        const auto buttonHeight = p.y > 0 ? 0 : std::min (labelRestingHeight() / 2, -p.y);
        openButton.setBounds (p.x, p.y + label.getHeight(), getWidth(), buttonHeight);

        label.colour = c;
        openButton.colour = c;
    }

    // The label and the button move on only in the frames in which they are
    // drawn: the label waits outside the strip while hidden and above it once
    // closed, the button has no height while the label rests in the strip.
    if (isInView (label))
        label.advanceFrame();

    if (isInView (openButton))
        openButton.advanceFrame();
}

bool ComponentController::isClosedAndAtRest() const
{
    using State = StateManager::State;
    const auto state = stateManager.state;
    const auto finished = [] (const auto& value) { return value.elapsed >= value.total; };

    // What lies outside the strip is not drawn, so it cannot change the picture.
    return (state == State::Hidden || state == State::Closed)
        && finished (animation.colour) && finished (animation.position)
        && (! isInView (label) || finished (label.hover))
        && (! isInView (openButton) || ! openButton.glowWillChange());
}

bool ComponentController::isInView (const juce::Component& child) const
{
    return child.isVisible() && getLocalBounds().intersects (child.getBounds());
}

void ComponentController::removeShown()
{
    if (data.entries.empty())
        return;

    // dataChanged() makes the entry under it the label's message.
    data.popData (data.entries.back().key);
    data.notifyListeners();
}

void ComponentController::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isLeftButtonDown())
    {
        if (data.entries.empty())
            return;

        // A copy: the action may change the queue and with it the entry.
        const auto onClick = data.entries.back().onClick;
        if (onClick)
            onClick();

        removeShown();
        stateManager.setStateUnlessAlready (StateManager::State::Closing);
    }
    else if (event.mods.isRightButtonDown())
    {
        // The strip may be gone by the time the menu is answered.
        createMenu().showMenuAsync (juce::PopupMenu::Options(),
                                    [controller = juce::Component::SafePointer<ComponentController> (this)] (int result)
                                    {
                                        if (controller != nullptr)
                                            controller->menuItemChosen (result);
                                    });
    }
}

juce::PopupMenu ComponentController::createMenu()
{
    juce::PopupMenu menu;
    menu.addItem (minimizeItem, "Minimize");
    menu.addItem (removeItem, "Remove");
    menu.addSeparator();
    menu.addItem (clearAllItem, "Clear all notifications");
    return menu;
}

void ComponentController::menuItemChosen (int result)
{
    // Acts on the queue as it is now, which may differ from when the menu opened.
    switch (result)
    {
        case minimizeItem:
            break;
        case removeItem:
            removeShown();
            break;
        case clearAllItem:
            data.entries.clear();
            data.notifyListeners();
            break;
        default:
            return; // dismissed
    }

    stateManager.setStateUnlessAlready (StateManager::State::Closing);
}
