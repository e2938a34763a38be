#pragma once

#include "host/notification/StateManager.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// Counts the frames of the strip's current state and makes the automatic
// transitions: the end of a slide, and the end of the display time of a
// message that closes by itself. One frame is one repaint of the strip.
// Message thread only.
class TransitionTimer : public StateManager::Listener
{
public:
    explicit TransitionTimer (StateManager& stateManager);
    ~TransitionTimer() override;

    // Every state change, even to the same state, starts counting afresh.
    void stateChanged (StateManager::State oldState, StateManager::State newState) override;

    // Once per frame, before the animation advances.
    void tick();

    StateManager& stateManager;
    std::uint64_t frameCount = 0;
    std::uint64_t minShowFrames = 600;
    std::uint64_t openFrames = 45;   // Opening and Reopening, and the colour change
    std::uint64_t showFrames = 600;  // display time of an autoClose message; set at each text change
    std::uint64_t closeFrames = 45;
    bool autoClose = false;          // the assigned message closes by itself
    bool paused = false;             // the mouse rests on the shown message

private:
    JUCE_DECLARE_NON_COPYABLE (TransitionTimer)
};
