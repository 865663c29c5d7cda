/*
 * Passes the simulated serial ports to callers as a SerialPorts backend that keeps no state of its
 * own: port counting and opening both go straight to the simulated mouse's functions.
 */
#include "host/devices/serial_ports.h"
#include "host/sim/serial_mouse.h"

namespace host::sim {
namespace {

class SimulatedSerialPorts : public SerialPorts {
  public:
    std::string backendName(int) override { return "sim"; }
    bool exists(int port) override { return port <= simulatedSerialPortCount(); }
    APIRET open(int port, bool exclusive, std::unique_ptr<SerialLine>& line) override {
        return openSimulatedSerialLine(port, exclusive, line);
    }
};

}  // namespace

std::shared_ptr<SerialPorts> makeSimulatedSerialPorts() {
    return std::make_shared<SimulatedSerialPorts>();
}

}  // namespace host::sim
