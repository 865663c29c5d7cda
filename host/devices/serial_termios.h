// A serial port on a real terminal device (a UART, a USB adapter, a pseudo-terminal) through
// termios: raw mode, line settings from the port requests, DTR and RTS through the
// modem-control ioctls, reads waiting on poll() for the host-clock timeout.
#pragma once

#include <memory>
#include <string>

#include "host/devices/async_port.h"

namespace host {

// Opens the device at path for one DosOpen. An exclusive open mode takes an exclusive
// lock on the device, so a second open (from this process or another) is refused with
// ERROR_SHARING_VIOLATION. A failure also says why, in the system's words, in `why`.
APIRET openTermiosLine(const std::string& path, bool exclusive, std::unique_ptr<SerialLine>& line,
                       std::string& why);

// The host error code for an errno value from a device call.
APIRET errnoToApiret(int error);

}  // namespace host
