#include "host/devices/serial_ports.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "host/devices.h"
#include "host/devices/async_port.h"
#include "host/devices/serial_termios.h"
#include "host/event_log.h"
#include "host/host_config.h"
#include "host/sim/serial_mouse.h"

namespace host {
namespace {

constexpr int kPorts = 9;

std::string portName(int port) {
    return "COM" + std::to_string(port);
}

const char* overridePath(int port) {
    std::string variable = "AMBIDEX_COM" + std::to_string(port);
    const char* path = std::getenv(variable.c_str());
    return path && *path ? path : nullptr;
}

bool pathExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

struct Choice {
    bool simulated;
    std::string path;  // for a real port
};

Choice choose(int port) {
    if (const char* path = overridePath(port))
        return {false, path};
    if (hostConfig().simulated)
        return {true, {}};
    return {false, serialDevicePath(port)};
}

}  // namespace

std::string serialDevicePath(int port) {
    if (const char* path = overridePath(port))
        return path;
    return "/dev/ttyS" + std::to_string(port - 1);
}

void installSerialPorts() {
    Choice choices[kPorts];
    for (int port = 1; port <= kPorts; ++port) {
        Choice choice = choose(port);
        choices[port - 1] = choice;
        registerDevice(portName(port), [port, choice](ULONG openFlags, ULONG openMode,
                                                      std::unique_ptr<Device>& device) {
            APIRET rc = checkSerialOpen(openFlags, openMode);
            std::unique_ptr<SerialLine> line;
            bool exclusive = serialOpenIsExclusive(openMode);
            if (rc == NO_ERROR)
                rc = choice.simulated ? sim::openSimulatedSerialLine(port, exclusive, line)
                                      : openTermiosLine(choice.path, exclusive, line);
            log::record("serial", {{"port", portName(port)},
                                   {"request", "open"},
                                   {"mode", openMode},
                                   {"backend", choice.simulated ? "sim" : choice.path},
                                   {"rc", rc}});
            if (rc == NO_ERROR)
                device = std::make_unique<AsyncPort>(portName(port), std::move(line));
            return rc;
        });
    }
    setDeviceConfig(DEVINFO_RS232, [choices]() -> BYTE {
        int count = 0;
        int simulated = sim::simulatedSerialPortCount();
        for (int port = 1; port <= kPorts; ++port) {
            const Choice& choice = choices[port - 1];
            if (choice.simulated ? port <= simulated : pathExists(choice.path))
                count = port;
        }
        return static_cast<BYTE>(count);
    });
}

}  // namespace host
