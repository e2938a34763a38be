#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The band left at the top of the strip after the label has slid away: a glow
// hanging from the top edge while messages are queued; clicking it brings the
// newest one back. Its colour is set by the strip on every frame, and the
// strip moves its glow on by one frame per tick; paint only draws it.
class OpenButton : public juce::Button
{
public:
    OpenButton();
    ~OpenButton() override;

    // One frame of the glow: it grows while the mouse is over the button and
    // shrinks back after. Called by the strip once per frame in which the
    // button can be seen.
    void advanceFrame();
    // The next frame would draw the glow at another height.
    bool glowWillChange() const noexcept;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    // Frames for the glow to grow from a quarter to half the button's height.
    static constexpr int kHoverFrames = 30;

    int hoverFrames = 0;
    juce::Colour colour;
    bool hasNotifications = false;

private:
    int nextHoverFrames() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenButton)
};
