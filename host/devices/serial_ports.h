// COM1..COM9 in the device table, each on the backend chosen for it once, when the ports
// are installed:
//   AMBIDEX_COMn set (n = 1..9)  a real terminal device at that path, even on the simulated
//                                host (a test can put a pseudo-terminal there);
//   simulated host otherwise     the simulated port n (host/sim/serial_mouse.h);
//   real host otherwise          /dev/ttyS<n-1>.
// DosDevConfig(DEVINFO_RS232) answers the highest n whose port exists, so a scan reaches
// every port there is (a gap is a port that fails to open).
#pragma once

#include <memory>
#include <string>

#include "host/devices/async_port.h"

namespace host {

// The seam behind COMn when no AMBIDEX_COMn names a device for it: the simulated ports, or
// the termios devices /dev/ttyS<n-1> of the real host.
class SerialPorts {
  public:
    virtual ~SerialPorts() = default;
    virtual std::string backendName(int port) = 0;  // in the "serial" open event: sim or a path
    virtual bool exists(int port) = 0;              // counted by DosDevConfig(DEVINFO_RS232)
    virtual APIRET open(int port, bool exclusive, std::unique_ptr<SerialLine>& line) = 0;
};

std::shared_ptr<SerialPorts> makeTermiosSerialPorts();

// The device path a real COMn uses.
std::string serialDevicePath(int port);

// Registers COM1..COM9 and the serial-port count over ports (a port with its own
// AMBIDEX_COMn goes to that device instead).
void installSerialPorts(std::shared_ptr<SerialPorts> ports);

// The same over the ports the start-up step chooses now from the host configuration;
// installing again chooses again.
void installSerialPorts();

// Why the last DosOpen of a real port ("COM3") failed: its device path and the system's
// reason ("/dev/ttyS2: No such file or directory"); empty when it did not fail, or for a
// simulated port.
std::string serialOpenFailure(const std::string& portName);

}  // namespace host
