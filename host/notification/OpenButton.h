#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The band left at the top of the strip after the label has slid away: a glow
// hanging from the top edge while messages are queued; clicking it brings the
// newest one back. Its colour is set by the strip on every frame.
class OpenButton : public juce::Button
{
public:
    OpenButton();
    ~OpenButton() override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    // Frames for the glow to grow from a quarter to half the button's height.
    static constexpr int kHoverFrames = 30;

    int hoverFrames = 0;
    juce::Colour colour;
    bool hasNotifications = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenButton)
};
