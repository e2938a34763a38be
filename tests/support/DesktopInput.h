#pragma once

// In-process input for components: they sit on the private X display as real
// desktop windows, and presses, drags and keys go through their window peers
// exactly as X events would, so the framework's own mouse state (which
// component a button is down on) is real.

#include "tests/support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace vtest
{

// Keeps a component on the desktop as a window of its own while alive. A
// test may delete the component first (deleting the editor is what some
// tests are about); then there is nothing left to take off the desktop.
class OnDesktop
{
public:
    OnDesktop (juce::Component& c, juce::Point<int> topLeft = { 100, 100 }) : component (&c)
    {
        c.setTopLeftPosition (topLeft);
        c.addToDesktop (0);
        c.setVisible (true);
    }

    ~OnDesktop()
    {
        if (component != nullptr)
            component->removeFromDesktop();
    }

private:
    juce::Component::SafePointer<juce::Component> component;

    JUCE_DECLARE_NON_COPYABLE (OnDesktop)
};

// Event times far apart, so that no two presses ever count as a double click
// (a double click on a fader would reset it to its default).
inline juce::int64 nextEventTime()
{
    static juce::int64 time = juce::Time::currentTimeMillis();
    return time += 10000;
}

inline void mouseEvent (juce::Component& c, juce::Point<int> local, juce::ModifierKeys buttons, juce::int64 time)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr) << "component is not on the desktop";
    const auto inPeer = peer->getComponent().getLocalPoint (&c, local).toFloat();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, buttons,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
}

// A press and release at `local` (component coordinates) with `button`.
inline void click (juce::Component& c, juce::Point<int> local,
                   juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
{
    const auto time = nextEventTime();
    mouseEvent (c, local, juce::ModifierKeys (button), time);
    mouseEvent (c, local, juce::ModifierKeys(), time + 50);
}

// A left press at `from`, a move to `to` with the button held, and a release.
inline void drag (juce::Component& c, juce::Point<int> from, juce::Point<int> to)
{
    const auto time = nextEventTime();
    mouseEvent (c, from, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), time);
    mouseEvent (c, (from + to) / 2, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), time + 50);
    mouseEvent (c, to, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), time + 100);
    mouseEvent (c, to, juce::ModifierKeys(), time + 150);
}

// Keys to the focused component of `c`'s window, as typed.
inline void typeKey (juce::Component& c, const juce::KeyPress& key)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr) << "component is not on the desktop";
    peer->handleKeyPress (key);
}

// Replaces the whole text of the focused text editor (select all, then type).
inline void typeText (juce::Component& c, const juce::String& text)
{
    typeKey (c, juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));

    for (auto character : text)
        typeKey (c, juce::KeyPress (static_cast<int> (character), juce::ModifierKeys(), character));
}

inline void pressReturn (juce::Component& c)
{
    typeKey (c, juce::KeyPress (juce::KeyPress::returnKey));
    pump();
}

} // namespace vtest
