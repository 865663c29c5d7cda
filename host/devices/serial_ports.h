// COM1..COM9 in the device table, each on the backend chosen for it once, when the ports
// are installed:
//   AMBIDEX_COMn set (n = 1..9)  a real terminal device at that path, even on the simulated
//                                host (a test can put a pseudo-terminal there);
//   simulated host otherwise     the simulated port n (host/sim/serial_mouse.h);
//   real host otherwise          /dev/ttyS<n-1>.
// DosDevConfig(DEVINFO_RS232) answers the highest n whose port exists, so a scan reaches
// every port there is (a gap is a port that fails to open).
#pragma once

#include <string>

namespace host {

// The device path a real COMn uses.
std::string serialDevicePath(int port);

// Registers COM1..COM9 and the serial-port count; installing again chooses again.
void installSerialPorts();

}  // namespace host
