// A hook that makes single window-system and graphics calls fail, for failures a test cannot
// otherwise bring about (no room for a device context, a space, a paint or a timer). The
// calls that can fail this way ask it first (DevOpenDC, GpiCreatePS, WinGetPS of the
// desktop, WinBeginPaint, WinStartTimer, and XOpenDisplay for the X11 desktop's second
// connection); nothing sets it outside tests, so they then only read one pointer.
#pragma once

#include <string_view>

namespace host {

// True when the named call is to fail now; the hook has then set the last error.
using CallFaultHook = bool (*)(std::string_view function);
void setCallFaultHook(CallFaultHook hook);  // null removes it

bool callFails(std::string_view function);

}  // namespace host
