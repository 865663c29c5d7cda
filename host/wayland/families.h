// Which family of compositors the desktop runs on, and that family's parts: chosen from
// XDG_CURRENT_DESKTOP and from what answers - KWin or mutter on the session bus, the
// wlroots protocols among the globals. Host code only.
#pragma once

#include "host/wayland/family.h"

namespace host::wayland {

// Call with the connection's lock held.
Family chooseFamily(Connection& connection);

// The family's name and missing parts, asking nothing of the user and making nothing.
Family describeFamily(const Connection& connection);

}  // namespace host::wayland
