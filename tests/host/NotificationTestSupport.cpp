#include "NotificationTestSupport.h"

#include <X11/Xlib.h>

namespace ntest
{
namespace
{
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void ignoreXErrorsLikeTheProgram()
{
    // The framework installs a handler that ignores protocol errors only in a
    // standalone application; without a window manager some window
    // properties name atoms that do not exist yet, and Xlib's default handler
    // would end the test process.
    static const bool installed = [] { XSetErrorHandler (ignoreError); return true; }();
    (void) installed;
}
} // namespace ntest
