/*
 * Each tick moves the glow one frame toward full size or toward none, and paint draws it as a fade
 * from the strip colour at the top edge to transparent.
 */
#include "host/notification/OpenButton.h"

#include "host/notification/Animation.h"

OpenButton::OpenButton()
    : juce::Button ("OpenButton")
{
}

OpenButton::~OpenButton() = default;

void OpenButton::advanceFrame()
{
    if (hasNotifications)
        hoverFrames = nextHoverFrames();
}

bool OpenButton::glowWillChange() const noexcept
{
    return hasNotifications && nextHoverFrames() != hoverFrames;
}

int OpenButton::nextHoverFrames() const noexcept
{
    // One frame toward kHoverFrames while the mouse is over, toward 0 otherwise, held within
    // 0..kHoverFrames.
    return isOver() ? std::min (hoverFrames + 1, kHoverFrames) : std::max (hoverFrames - 1, 0);
}

void OpenButton::paintButton (juce::Graphics& g, bool, bool)
{
    // Nothing to reopen: the button stays where it is but shows nothing.
    if (! hasNotifications)
        return;

    const auto e = Easing::easeInOutCubic (static_cast<double> (hoverFrames) / kHoverFrames);
    const auto buttonHeight = getHeight();
    // Eases from a quarter to half the height: at 15 of 30 frames e is 0.5, so a 40-pixel button
    // glows 10/2 + 20/2 = 15 pixels.
    const auto glowHeight = static_cast<int> ((1.0 - e) * (buttonHeight / 4) + e * (buttonHeight / 2));

    g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, colour.withAlpha (static_cast<juce::uint8> (0)),
                                             0.0f, static_cast<float> (glowHeight), false));
    g.fillAll();
}
