#include "host/notification/StateManager.h"

#include <algorithm>

void StateManager::setState (State newState)
{
    const auto oldState = state;
    state = newState;

    // A listener may change the state again from its callback (none does in
    // the strip); iterate by index so that a listener list changed meanwhile
    // cannot invalidate the loop.
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->stateChanged (oldState, newState);
}

void StateManager::setStateUnlessAlready (State newState)
{
    if (state != newState)
        setState (newState);
}

void StateManager::addListener (Listener* listener)
{
    listeners.push_back (listener);
}

void StateManager::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}
