// Test interface: makes the next call of one graphics function fail with a given last error,
// for failures the simulated host cannot otherwise produce (a memory device context or a
// presentation space that cannot be made, a screen space or a paint refused, a timer the
// window system has no room for). DevOpenDC, GpiCreatePS, WinGetPS (of the desktop),
// WinBeginPaint and WinStartTimer take part.
#pragma once

#include <string_view>

#include "host/types.h"

namespace host::sim {

void failNextGraphicsCall(std::string_view function, ERRORID error);

// True (once) when the named function is to fail now; the error is then set.
bool graphicsCallFails(std::string_view function);

}  // namespace host::sim
