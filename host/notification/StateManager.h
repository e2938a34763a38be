#pragma once

#include <vector>

// The notification strip's state and the objects that follow it. Message
// thread only: state changes come from the strip's frame, from mouse and menu
// callbacks, from the Mediator and from the content component.
class StateManager
{
public:
    enum class State
    {
        Hidden,    // nothing shown; the label waits outside the right edge
        Opening,   // the label slides in (or back into place) and its text changes
        Shown,     // the label rests at the top-left of the strip
        Closing,   // the label slides up out of the strip
        Closed,    // the label is above the strip; the open button is left at the top
        Reopening  // the label slides back down after the open button was clicked
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void stateChanged (State oldState, State newState) = 0;
    };

    // Stores the new state, then tells every listener in registration order,
    // also when the state does not change: a repeated Opening restarts the
    // slide and the frame count.
    void setState (State newState);

    // setState, but only when the state differs; for the callers that must
    // not restart a transition that is already running.
    void setStateUnlessAlready (State newState);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    State state = State::Hidden;
    std::vector<Listener*> listeners;
};
