// The wlroots family (sway, labwc, wayfire, river, Hyprland ...): input through a virtual
// pointer, screen reads through screencopy, our windows on the layer shell's overlay layer,
// and, where the compositor is sway, the windows from sway's IPC. Host code only.
#pragma once

#include "host/wayland/family.h"

namespace host::wayland::wlr {

// Binds what the compositor offers of the family; a part it lacks stays null with its
// sentence in missing. Call with the connection's lock held.
Family makeFamily(Connection& connection);

// The same family's name and missing parts, from the globals alone: nothing is made, so
// a status query never adds a pointer device to the user's seat.
Family describeFamily(const Connection& connection);

}  // namespace host::wayland::wlr
