#include "host/notification/Notification.h"

#include "host/notification/ComponentController.h"
#include "host/notification/NotificationData.h"
#include "host/notification/StateManager.h"

// Holds the queue and the strip. The controller is declared after the queue
// so that it is destroyed first and leaves the queue's listeners while the
// queue still exists.
class Notification::PImpl : public juce::Component
{
public:
    PImpl()
    {
        setInterceptsMouseClicks (false, true);
        controller.setInterceptsMouseClicks (false, true);
        addAndMakeVisible (controller);
    }

    ~PImpl() override = default;

    void resized() override { controller.setBounds (getLocalBounds()); }

    NotificationData data;
    ComponentController controller { data };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PImpl)
};

Notification::Key NotificationMediator::setNotification (const juce::String& text, Priority priority,
                                                         const std::function<void()>& onClick, bool autoClose) const
{
    // A Mediator is always the base of a Notification (only Notification can
    // construct one), so the downcast is safe.
    auto& pimpl = *static_cast<const Notification&> (*this).pimpl;
    const auto key = pimpl.data.addNotification (text, priority, onClick, autoClose);

    // After the queue's mutex is released: every posting restarts the slide
    // in, also while one is running.
    pimpl.controller.stateManager.setState (StateManager::State::Opening);
    return key;
}

void NotificationMediator::requestToClose (const Key& key, bool) const
{
    auto& pimpl = *static_cast<const Notification&> (*this).pimpl;
    auto& data = pimpl.data;
    if (data.entries.empty())
        return;

    const bool shown = key == data.entries.back().key;
    data.closeNotification (key);

    if (shown)
        pimpl.controller.stateManager.setStateUnlessAlready (StateManager::State::Closing);
}

bool NotificationMediator::isQueued (const Key& key) const
{
    return static_cast<const Notification&> (*this).pimpl->data.contains (key);
}

void NotificationMediator::showAgain (const Key& key) const
{
    auto& pimpl = *static_cast<const Notification&> (*this).pimpl;
    auto& data = pimpl.data;

    // popData on a key that is gone gives the empty entry, which must not be
    // queued and shown as a message.
    if (! data.contains (key))
        return;

    // Without the mutex, as the strip's own mouse commands change the queue:
    // everything here runs on the message thread.
    data.entries.push_back (data.popData (key));
    data.notifyListeners();

    // As for a posting: the slide in restarts, also while one is running.
    pimpl.controller.stateManager.setState (StateManager::State::Opening);
}

Notification::Notification()
    : pimpl (std::make_unique<PImpl>())
{
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (*pimpl);
    startTimer (kFramePeriodMs);
}

Notification::~Notification()
{
    stopTimer();
}

void Notification::setHoverMargin (int margin)
{
    pimpl->controller.setHoverMargin (margin);
}

NotificationData& Notification::getData() noexcept
{
    return pimpl->data;
}

StateManager& Notification::getStateManager() noexcept
{
    return pimpl->controller.stateManager;
}

void Notification::resized()
{
    pimpl->setBounds (getLocalBounds());
}

void Notification::timerCallback()
{
    auto& controller = pimpl->controller;

    // A closed strip in which nothing moves only counts the frame: the
    // picture stays, so there is nothing to repaint, and a frame that changes
    // nothing need not ask whether the window is minimised (a round trip to
    // the X server, a third of what the message thread otherwise does while
    // the strip rests).
    if (controller.isClosedAndAtRest())
    {
        if (isInAVisibleWindow())
            controller.advanceFrame();

        return;
    }

    // A strip that is not drawn does not move on: not while its window is
    // hidden or minimised, nor while it lies in no window at all.
    if (! isShowing())
        return;

    controller.advanceFrame();
    repaint();
}

bool Notification::isInAVisibleWindow() const
{
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    return getPeer() != nullptr;
}
