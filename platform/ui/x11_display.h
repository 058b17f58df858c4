// Shows the framework's top-level windows on an X display for a person:
// each visible top-level window becomes an X window with the same pixels as
// its bitmap, and the person's pointer and keys become the framework's
// input. Built when the X11 library is present; the tests do not need it.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"

namespace platform::ui {

// False when the X11 support is not built in.
bool X11DisplayAvailable();
// Opens the display (null: $DISPLAY) and starts showing; false when it
// cannot be opened or runs already.
bool StartX11Display(const char* display_name = nullptr);
void StopX11Display();
// The colour the X server shows at a window pixel (window coordinates),
// once the window has been shown; false before that.
bool X11ShownPixel(Hwnd top_level, int32_t x, int32_t y, ColorRef* out);

}  // namespace platform::ui
