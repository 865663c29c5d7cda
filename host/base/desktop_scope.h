// The one name of the desktop a process serves or talks to. What two servers of one user must
// not share carries it: the instance's files and locks (host/instance.h) and the named event
// semaphores (kernel/shared_event.h), so two servers on two displays never meet.
#pragma once

#include <string>

namespace host {

// "sim" for the simulated desktop (AMBIDEX_HOST=sim or sim:FILE); else the X server of the
// display (AMBIDEX_HOST x11, real, x11:FILE, or unset when $DISPLAY names one), as
// displayServerName gives it; "console" without one. Its characters are not file-safe.
std::string desktopScope();

// The X server a display name reaches, without the screen number or the local transport:
// ":0", ":0.1" and "unix:0" are all ":0".
std::string displayServerName(const std::string& display);

}  // namespace host
