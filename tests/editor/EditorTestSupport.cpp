#include "tests/editor/EditorTestSupport.h"

// Last, because Xlib's macros (None, Bool, Status...) clash with JUCE's names.
#include <X11/Xlib.h>

namespace etest
{

void ensureWindowManagerAtoms()
{
    // JUCE looks these atoms up without creating them when it first connects,
    // and sets properties with them on every window it makes; on a bare X
    // server without a window manager they do not exist, the lookup gives 0,
    // and Xlib's default handler ends the process on the first such window.
    // The connection stays open: the server forgets its atoms when its last
    // client leaves.
    static ::Display* const display = []
    {
        auto* d = XOpenDisplay (nullptr);

        if (d != nullptr)
        {
            for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                      "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                      "_NET_WM_STATE_HIDDEN" })
                XInternAtom (d, name, False);

            XSync (d, False);
        }

        return d;
    }();

    (void) display;
}

} // namespace etest
