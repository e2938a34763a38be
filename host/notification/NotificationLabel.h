#pragma once

#include "host/notification/Animation.h"
#include "host/notification/NotificationInfo.h"
#include "host/notification/StateManager.h"
#include "host/notification/TransitionTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// The strip's message: a band in the priority colour with a countdown, a
// cross-fade of the text in the middle of each opening, horizontal scrolling
// of texts wider than the strip, and a rise into the hover margin under the
// mouse. The strip moves it on by one frame per tick; paint only draws the
// frame. Message thread only.
class NotificationLabel : public juce::Component
{
public:
    NotificationLabel (StateManager& stateManager, TransitionTimer& transitionTimer);
    ~NotificationLabel() override;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

    // One frame: the hover, the countdown's pause, the height, and the text
    // change or the scrolling. Called by the strip once per frame in which the
    // label can be seen.
    void advanceFrame();
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Frames a text rests before it starts scrolling.
    static constexpr std::uint64_t kTextScrollAttack = 60;
    // Frames a text rests at each end of a scroll cycle together (60 + 119 + 1).
    static constexpr std::uint64_t kScrollRestFrames = 180;
    static constexpr int kHoverRiseFrames = 12;

    StateManager& stateManager;
    TransitionTimer& transitionTimer;
    juce::Label textLabel;
    juce::Colour colour;
    NotificationInfo info;
    AnimationValue<float> hover;
    std::uint64_t textWidth = 0;
    std::uint64_t scrollFrames = 0;
    std::uint64_t scrollPosition = 0;
    int restingHeight = 0;
    int raisedHeight = 0;

private:
    bool isRaisable() const noexcept;
    void fill (juce::Graphics& g, float hoverValue);
    void changeText();
    void scroll();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationLabel)
};
