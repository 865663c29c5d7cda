// The GNOME family (mutter): input through a remote desktop session, mutter's own where the
// session allows it, else the desktop portal's with the user's consent kept. mutter offers a
// client nothing else: no surface above the other windows, no screen read without a screen
// cast, no way to learn or change another window's place. So the lens and the mover are not
// available, and the whole screen is one window. Host code only.
#pragma once

#include <memory>

#include "host/wayland/family.h"
#include "host/wayland/session/session_bus.h"

namespace host::wayland::gnome {

// The sentences the desktop says once at start and the status repeats.
extern const char* const kNoLens;
extern const char* const kNoMover;

// Starts the remote pointer. Call with the connection's lock held.
Family makeFamily(Connection& connection, std::shared_ptr<SessionBus> bus);

// The same, asking nothing of the user: the route that would be taken.
Family describeFamily(SessionBus& bus);

}  // namespace host::wayland::gnome
