/*
 * Supplies the easing curves and colour interpolation used by AnimationValue, and Animation, which
 * drives the label's slide and the strip colour from state changes. Animation retargets its two
 * values only in stateChanged and assign, and they move one step per advance(). Each retarget
 * starts from value() at that moment, so an interrupted slide continues from where it was.
 * areaWidth and areaHeight are read when a slide starts.
 */
#include "host/notification/Animation.h"

#include <cmath>

namespace Easing
{
double linear (double t) noexcept
{
    return t;
}

double easeOutCubic (double t) noexcept
{
    const auto u = 1.0 - t;
    // Example: t 0.5 gives u 0.5 and 1 - 0.125 = 0.875.
    return 1.0 - u * u * u;
}

double easeInOutExpo (double t) noexcept
{
    // Both halves give 0.5 at t 0.5, so the curve is continuous there.
    return t < 0.5 ? std::exp2 (20.0 * t - 10.0) / 2.0
                   : 1.0 - std::exp2 (10.0 - 20.0 * t) / 2.0;
}

double easeOutCirc (double t) noexcept
{
    const auto u = 1.0 - t;
    return std::sqrt (1.0 - u * u);
}

double easeInOutCubic (double t) noexcept
{
    if (t < 0.5)
        return 4.0 * t * t * t;

    const auto u = 2.0 - 2.0 * t;
    return 1.0 - u * u * u / 2.0;
}
} // namespace Easing

std::uint8_t unitToByte (float value) noexcept
{
    if (value <= 0.0f)
        return 0;
    if (value >= 1.0f)
        return 255;
    // The factor lets values near 1 still reach 255 after truncation: 0.999 gives 255.7, so 255,
    // and 0.5 gives 127.998, so 127.
    return static_cast<std::uint8_t> (value * 255.996f);
}

AnimationValue<juce::Colour>::Lerp ColourLerpFunctor()
{
    return [] (const juce::Colour& a, const juce::Colour& b, float t)
    {
        const auto mix = [t] (juce::uint8 x, juce::uint8 y)
        {
            const auto u = static_cast<float> (x) / 255.0f;
            const auto v = static_cast<float> (y) / 255.0f;
            // Mixes in 0..1, then converts back: red 0 to 255 at t 0.5 gives 0.5, so 127.
            return unitToByte ((1.0f - t) * u + t * v);
        };
        return juce::Colour (mix (a.getRed(), b.getRed()), mix (a.getGreen(), b.getGreen()),
                             mix (a.getBlue(), b.getBlue()), mix (a.getAlpha(), b.getAlpha()));
    };
}

namespace
{
// One slide: x and y each eased by their own curve, in float, truncated.
juce::Point<int> slide (const juce::Point<int>& from, const juce::Point<int>& to, float sx, float sy)
{
    const auto mix = [] (int a, int b, float s)
    { return static_cast<int> ((1.0f - s) * static_cast<float> (a) + s * static_cast<float> (b)); };
    return { mix (from.x, to.x, sx), mix (from.y, to.y, sy) };
}

juce::Colour normalColour()
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::Slider::thumbColourId);
}

juce::Colour hiddenColour()
{
    return normalColour().withAlpha (static_cast<juce::uint8> (0));
}
} // namespace

Animation::Animation (StateManager& manager, TransitionTimer& timer)
    : stateManager (manager),
      transitionTimer (timer)
{
    colour.lerp = ColourLerpFunctor();
    // lerp is set first because value(), and so the first retarget, needs it. With from and to
    // both transparent, the first assign fades in from nothing.
    colour.from = colour.to = hiddenColour();
    stateManager.addListener (this);
}

Animation::~Animation()
{
    stateManager.removeListener (this);
}

void Animation::stateChanged (StateManager::State oldState, StateManager::State newState)
{
    using State = StateManager::State;
    switch (newState)
    {
        case State::Opening:
            opening (oldState);
            break;
        case State::Reopening:
            // From wherever the label is: straight down from above the strip.
            opening (State::Opening);
            break;
        case State::Closing:
            closing();
            break;
        case State::Hidden:
        case State::Shown:
        case State::Closed:
            break;
    }
}

void Animation::opening (StateManager::State oldState)
{
    using State = StateManager::State;
    // retarget replaces from with the current position, so the override below must come after it.
    // With areaWidth 800 the slide runs from (800, 0) to (0, 0).
    position.retarget ({ 0, 0 }, transitionTimer.openFrames, openingSlide);

    // Nothing is in view: the label comes in from just outside the right edge.
    if (oldState == State::Hidden || oldState == State::Closed)
        position.from = { areaWidth, 0 };
}

void Animation::closing()
{
    // With areaHeight 30 the label ends at y -30.
    position.retarget ({ 0, -areaHeight }, transitionTimer.closeFrames, closingSlide);
}

void Animation::assign (const NotificationInfo& entry)
{
    info = entry;
    colour.retarget (colourOf (entry.priority), transitionTimer.openFrames);
}

juce::Colour Animation::colourOf (int priority)
{
    const auto base = priority == static_cast<int> (Notification::Priority::Alert)     ? juce::Colour (0xFFD15A53)
                    : priority == static_cast<int> (Notification::Priority::Caution) ? juce::Colour (0xFFECC800)
                                                                                     : normalColour();
    return base.withAlpha (kStripAlpha);
}

juce::Point<int> Animation::openingSlide (const juce::Point<int>& from, const juce::Point<int>& to, float t)
{
    // The expo curve is not 0 at t 0: from x 800 the first position is 799.6, truncated to 799,
    // and t 1 gives 0.39, so 0.
    return slide (from, to, static_cast<float> (Easing::easeInOutExpo (t)), static_cast<float> (Easing::easeOutCubic (t)));
}

juce::Point<int> Animation::closingSlide (const juce::Point<int>& from, const juce::Point<int>& to, float t)
{
    return slide (from, to, static_cast<float> (Easing::linear (t)), static_cast<float> (Easing::easeOutCubic (t)));
}
