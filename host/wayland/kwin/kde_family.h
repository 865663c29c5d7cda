// The KDE family (KWin): input through fake input, screen reads through KWin's screenshot
// service, our windows on the layer shell, and the other programs' windows through KWin's
// scripts. KWin grants fake input and screenshots only to an executable whose installed
// desktop file asks for them; a part it refuses stays null with its sentence. Host code only.
#pragma once

#include <memory>

#include "host/wayland/family.h"
#include "host/wayland/session/session_bus.h"

namespace host::wayland::kde {

// Binds what KWin grants us. bus is the session bus KWin is on; the parts that use it keep
// it. Call with the connection's lock held.
Family makeFamily(Connection& connection, std::shared_ptr<SessionBus> bus);

// The same family's name and missing parts, asking KWin nothing that it would remember.
Family describeFamily(const Connection& connection, SessionBus& bus);

}  // namespace host::wayland::kde
