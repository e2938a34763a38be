/*
 * Listens to the state manager from construction to destruction, counts frames per state, and on
 * each tick ends a slide or a timed display once its frame budget is used up.
 */
#include "host/notification/TransitionTimer.h"

TransitionTimer::TransitionTimer (StateManager& manager)
    : stateManager (manager)
{
    stateManager.addListener (this);
}

TransitionTimer::~TransitionTimer()
{
    stateManager.removeListener (this);
}

void TransitionTimer::stateChanged (StateManager::State, StateManager::State)
{
    frameCount = 0;
}

void TransitionTimer::tick()
{
    using State = StateManager::State;
    const auto state = stateManager.state;

    // A message that does not close by itself has no display time to count.
    const bool staysShown = state == State::Shown && ! autoClose;
    if (! paused && ! staysShown)
        ++frameCount;

    // A shown message without autoClose neither counts nor times out; it stays Shown until
    // something else sets another state.
    if (staysShown)
        return;

    switch (state)
    {
        case State::Opening:
        case State::Reopening:
            // setState calls stateChanged here, which zeroes frameCount, so the next state counts
            // from zero.
            if (frameCount >= openFrames)
                stateManager.setState (State::Shown);
            break;
        case State::Shown:
            if (frameCount >= showFrames)
                stateManager.setState (State::Closing);
            break;
        case State::Closing:
            if (frameCount >= closeFrames)
                stateManager.setState (State::Closed);
            break;
        case State::Hidden:
        case State::Closed:
            break;
    }
}
