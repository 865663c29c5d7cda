// What two servers of one user must not share is kept apart by the desktop each serves: the
// X display (its screen number aside: one X server is one desktop), a Wayland display, or
// the simulated desktop. The key names files and shared objects, so it holds only letters,
// digits, '-', '.' and '_'.
#pragma once

#include <string>

namespace host {

// "sim" on the simulated host (not when AMBIDEX_HOST is unset: then the display's desktop); "x11-"
// and the display ("x11-_0" for ":0", "x11-box_1" for "box:1"); "wayland-" and the socket name;
// "console" when neither is named.
std::string desktopScope();

}  // namespace host
