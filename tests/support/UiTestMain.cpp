#include "tests/support/RealParts.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

// Last: Xlib's macros (None, Bool, Status...) clash with JUCE's names.
#include <X11/Xlib.h>

namespace
{
// A bare X server is not quite the desktop the program meets. JUCE looks up
// atoms that a window manager creates (WM_PROTOCOLS...) without creating them
// and sets window properties with them, and it installs its handler that
// ignores protocol errors only when it runs as an application; here Xlib's
// default handler would end the test process on the first window. So the
// atoms are made once, on a connection kept open for the whole run (the
// server forgets its atoms when its last client leaves), and errors are
// ignored as in the program.
void prepareDisplayAsADesktop()
{
    static ::Display* const keeper = XOpenDisplay (nullptr);
    if (keeper == nullptr)
        return;

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                              "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN" })
        XInternAtom (keeper, name, False);
    XSync (keeper, False);

    XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Components, windows and fonts are real: every run gets an X display of
    // its own before JUCE connects to one (listing the tests needs none).
    std::optional<vtest::PrivateDisplay> display;
    if (! ::testing::GTEST_FLAG (list_tests))
    {
        display.emplace();
        setenv ("DISPLAY", display->name().c_str(), 1);
        prepareDisplayAsADesktop();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
