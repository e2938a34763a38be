#pragma once

#include "host/notification/NotificationInfo.h"
#include "host/notification/StateManager.h"
#include "host/notification/TransitionTimer.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <type_traits>

// Easing curves of the strip, t in 0..1.
namespace Easing
{
double linear (double t) noexcept;
double easeOutCubic (double t) noexcept;
// No special case at the ends: 0 gives 2^-11 and 1 gives 1 - 2^-11.
double easeInOutExpo (double t) noexcept;
double easeOutCirc (double t) noexcept;
double easeInOutCubic (double t) noexcept;
} // namespace Easing

// The framework's float-to-byte rule for colour channels, used wherever the
// strip turns a 0..1 value into an alpha or a channel: 0 at or below 0, 255 at
// or above 1, else value * 255.996 truncated.
std::uint8_t unitToByte (float value) noexcept;

// A value that moves from `from` to `to` in `total` frames, one frame per
// advance(). Its interpolation is a std::function so that one slide can use a
// different easing per axis.
template <typename T>
class AnimationValue
{
public:
    using Lerp = std::function<T (const T& from, const T& to, float t)>;

    // The default interpolation of T: linear for float; per coordinate, each
    // product truncated before the sum, for Point<int>; per channel for Colour.
    static Lerp getLerpFunctor();

    T value() const
    {
        if (! lerp)
            return T {};
        const auto t = total == 0 ? 0.0f : static_cast<float> (elapsed) / static_cast<float> (total);
        return lerp (from, to, t);
    }

    void advance() noexcept { elapsed = std::min (elapsed + 1, total); }

    // Starts a new run from wherever the value is now.
    void retarget (const T& target)
    {
        from = value();
        to = target;
        elapsed = 0;
    }

    void retarget (const T& target, std::uint64_t newTotal)
    {
        retarget (target);
        total = newTotal;
    }

    void retarget (const T& target, std::uint64_t newTotal, Lerp newLerp)
    {
        retarget (target, newTotal);
        lerp = std::move (newLerp);
    }

    std::uint64_t elapsed = 0;
    std::uint64_t total = 0;
    T from {};
    T to {};
    Lerp lerp = getLerpFunctor();
};

// Channel by channel (alpha, red, green, blue) as byte / 255, interpolated and
// turned back into bytes by unitToByte.
AnimationValue<juce::Colour>::Lerp ColourLerpFunctor();

template <typename T>
typename AnimationValue<T>::Lerp AnimationValue<T>::getLerpFunctor()
{
    if constexpr (std::is_same_v<T, float>)
        return [] (const float& a, const float& b, float t) { return (1.0f - t) * a + t * b; };
    else if constexpr (std::is_same_v<T, juce::Point<int>>)
        return [] (const juce::Point<int>& a, const juce::Point<int>& b, float t)
        {
            const auto mix = [t] (int x, int y)
            { return static_cast<int> ((1.0f - t) * static_cast<float> (x)) + static_cast<int> (t * static_cast<float> (y)); };
            return juce::Point<int> (mix (a.x, b.x), mix (a.y, b.y));
        };
    else
    {
        static_assert (std::is_same_v<T, juce::Colour>, "no default interpolation for this type");
        return ColourLerpFunctor();
    }
}

// The label's slide and the strip colour. Registers with the state manager at
// construction (after the transition timer) and leaves it when destroyed.
// Message thread only.
class Animation : public StateManager::Listener
{
public:
    Animation (StateManager& stateManager, TransitionTimer& transitionTimer);
    ~Animation() override;

    void stateChanged (StateManager::State oldState, StateManager::State newState) override;

    // Slide in: from just outside the right edge when nothing is in view
    // (Hidden, Closed), otherwise from where the label is, to (0, 0).
    void opening (StateManager::State oldState);
    // Slide up out of the strip from where the label is.
    void closing();

    // Makes `entry` the shown one: its colour is reached over openFrames.
    void assign (const NotificationInfo& entry);

    // The strip colour of a priority, alpha 0xDE. The Normal colour is looked
    // up in the default look-and-feel each time.
    static juce::Colour colourOf (int priority);

    // Both slides compute in float and truncate toward zero per coordinate.
    static juce::Point<int> openingSlide (const juce::Point<int>& from, const juce::Point<int>& to, float t);
    static juce::Point<int> closingSlide (const juce::Point<int>& from, const juce::Point<int>& to, float t);

    static constexpr std::uint8_t kStripAlpha = 0xDE;

    StateManager& stateManager;
    TransitionTimer& transitionTimer;
    AnimationValue<juce::Colour> colour;
    AnimationValue<juce::Point<int>> position;
    NotificationInfo info;
    int areaWidth = 0;
    int areaHeight = 0;  // the label's resting height: how far a closing slide goes up

private:
    JUCE_DECLARE_NON_COPYABLE (Animation)
};
