// Test interface: makes the next call of one graphics function fail with a given last error,
// for failures the simulated host cannot otherwise produce (a memory device context or a
// presentation space that cannot be made, a screen space or a paint refused, a timer the
// window system has no room for). DevOpenDC, GpiCreatePS, WinGetPS (of the desktop),
// WinBeginPaint and WinStartTimer take part.
#pragma once

#include <string_view>

#include "host/types.h"

namespace host::sim {

// The first such call installs the window system's call-fault hook (host/win/call_faults.h).
void failNextGraphicsCall(std::string_view function, ERRORID error);

}  // namespace host::sim
