#include "host/notification/NotificationLabel.h"

#include <cmath>
#include <cstdlib>

NotificationLabel::NotificationLabel (StateManager& manager, TransitionTimer& timer)
    : stateManager (manager),
      transitionTimer (timer)
{
    hover.total = kHoverRiseFrames;
    textLabel.setColour (juce::Label::textColourId, juce::Colour (0xDE000000));
    textLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (textLabel);

    // The text label covers the whole label: without this the label would see
    // the mouse leave as soon as it reaches the text.
    textLabel.addMouseListener (this, false);
}

NotificationLabel::~NotificationLabel()
{
    textLabel.removeMouseListener (this);
}

bool NotificationLabel::isRaisable() const noexcept
{
    using State = StateManager::State;
    const auto state = stateManager.state;
    return state == State::Opening || state == State::Shown || state == State::Reopening;
}

void NotificationLabel::mouseEnter (const juce::MouseEvent&)
{
    if (isRaisable())
        hover.retarget (1.0f);
}

void NotificationLabel::mouseExit (const juce::MouseEvent&)
{
    if (isRaisable())
        hover.retarget (0.0f);
}

void NotificationLabel::resized()
{
    textLabel.setSize (textLabel.getWidth(), getHeight());
}

void NotificationLabel::advanceFrame()
{
    using State = StateManager::State;
    const auto state = stateManager.state;

    hover.advance();
    transitionTimer.paused = state == State::Shown && isMouseOver (true);

    const auto s = Easing::easeOutCirc (hover.value());
    setSize (getWidth(), static_cast<int> ((1.0 - s) * restingHeight + s * raisedHeight));

    if (state == State::Opening || state == State::Reopening)
        changeText();
    else if (state == State::Shown)
        scroll();
}

void NotificationLabel::paint (juce::Graphics& g)
{
    fill (g, hover.value());
}

void NotificationLabel::fill (juce::Graphics& g, float hoverValue)
{
    using State = StateManager::State;
    const auto state = stateManager.state;
    const auto w = getWidth();
    const auto h = getHeight();

    // Translucent at rest, opaque when fully raised.
    const auto restingAlpha = unitToByte (hoverValue + (1.0f - hoverValue) * (colour.getAlpha() / 255.0f));
    const auto opaque = colour.withAlpha (static_cast<juce::uint8> (255));
    const auto translucent = colour.withAlpha (restingAlpha);

    if (transitionTimer.autoClose && (state == State::Opening || state == State::Reopening))
    {
        g.fillAll (opaque);
    }
    else if (transitionTimer.autoClose && state == State::Shown)
    {
        // The opaque part is the display time left; it shrinks toward the right.
        const auto total = transitionTimer.showFrames;
        const auto r = static_cast<double> (std::min (transitionTimer.frameCount, total)) / static_cast<double> (total);
        const auto bar = std::min (w, static_cast<int> (w * r));
        g.setColour (translucent);
        g.fillRect (0, 0, bar, h);
        g.setColour (opaque);
        g.fillRect (bar, 0, w - bar, h);
    }
    else
    {
        g.fillAll (translucent);
    }
}

void NotificationLabel::changeText()
{
    // The old text fades out until the middle of the opening, the new one in
    // after it.
    const auto half = transitionTimer.openFrames / 2;
    const auto frame = transitionTimer.frameCount;
    const auto distance = std::min (frame > half ? frame - half : half - frame, half);
    textLabel.setAlpha (static_cast<float> (distance) / static_cast<float> (half));

    if (frame != half)
        return;

    const auto w = getWidth();
    const auto h = getHeight();
    const auto font = getLookAndFeel().getLabelFont (textLabel);
    textWidth = static_cast<std::uint64_t> (std::ceil (font.getStringWidthFloat (info.text)));
    const auto width = static_cast<std::uint64_t> (w);
    scrollFrames = textWidth >= width ? 2 * (textWidth - width) : 0;
    scrollPosition = 0;

    textLabel.setBounds (0, 0, static_cast<int> (std::max (textWidth, width)), h);
    textLabel.setText (info.text, juce::dontSendNotification);

    transitionTimer.showFrames = std::max (scrollFrames + kScrollRestFrames, transitionTimer.minShowFrames);

    // The label sinks back for the new text even under the mouse.
    hover.retarget (0.0f);
}

void NotificationLabel::scroll()
{
    // One cycle: rest, move left half a pixel per frame until the end of the
    // text meets the right edge, rest there, jump back.
    const auto cycle = scrollFrames + kScrollRestFrames;
    scrollPosition = (scrollPosition + 1) % cycle;
    const auto k = scrollPosition < kTextScrollAttack ? kTextScrollAttack
                                                      : std::min (scrollPosition, scrollFrames + kTextScrollAttack);
    textLabel.setTopLeftPosition (-static_cast<int> (static_cast<double> (k - kTextScrollAttack) * 0.5), 0);
}
