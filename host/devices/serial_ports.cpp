#include "host/devices/serial_ports.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/backend_choice.h"
#include "host/devices.h"
#include "host/devices/async_port.h"
#include "host/devices/serial_termios.h"
#include "host/event_log.h"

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

// A terminal device at one path.
class TermiosPort {
  public:
    explicit TermiosPort(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    bool exists() const { return pathExists(path_); }
    APIRET open(bool exclusive, std::unique_ptr<SerialLine>& line) const {
        return openTermiosLine(path_, exclusive, line);
    }

  private:
    std::string path_;
};

class TermiosSerialPorts : public SerialPorts {
  public:
    std::string backendName(int port) override { return serialDevicePath(port); }
    bool exists(int port) override { return TermiosPort(serialDevicePath(port)).exists(); }
    APIRET open(int port, bool exclusive, std::unique_ptr<SerialLine>& line) override {
        return TermiosPort(serialDevicePath(port)).open(exclusive, line);
    }
};

// One COM port as chosen at installation: its own device, or the installed ports.
struct Choice {
    std::optional<TermiosPort> own;
    std::shared_ptr<SerialPorts> ports;

    std::string backendName(int port) const { return own ? own->path() : ports->backendName(port); }
    bool exists(int port) const { return own ? own->exists() : ports->exists(port); }
    APIRET open(int port, bool exclusive, std::unique_ptr<SerialLine>& line) const {
        return own ? own->open(exclusive, line) : ports->open(port, exclusive, line);
    }
};

}  // namespace

std::shared_ptr<SerialPorts> makeTermiosSerialPorts() {
    return std::make_shared<TermiosSerialPorts>();
}

std::string serialDevicePath(int port) {
    if (const char* path = overridePath(port))
        return path;
    return "/dev/ttyS" + std::to_string(port - 1);
}

void installSerialPorts(std::shared_ptr<SerialPorts> ports) {
    std::vector<Choice> choices;
    for (int port = 1; port <= kPorts; ++port) {
        Choice choice{{}, ports};
        if (const char* path = overridePath(port))
            choice.own.emplace(path);
        choices.push_back(choice);
        registerDevice(portName(port), [port, choice](ULONG openFlags, ULONG openMode,
                                                      std::unique_ptr<Device>& device) {
            APIRET rc = checkSerialOpen(openFlags, openMode);
            std::unique_ptr<SerialLine> line;
            bool exclusive = serialOpenIsExclusive(openMode);
            if (rc == NO_ERROR)
                rc = choice.open(port, exclusive, line);
            log::record("serial", {{"port", portName(port)},
                                   {"request", "open"},
                                   {"mode", openMode},
                                   {"backend", choice.backendName(port)},
                                   {"rc", rc}});
            if (rc == NO_ERROR)
                device = std::make_unique<AsyncPort>(portName(port), std::move(line));
            return rc;
        });
    }
    setDeviceConfig(DEVINFO_RS232, [choices]() -> BYTE {
        int count = 0;
        for (int port = 1; port <= kPorts; ++port)
            if (choices[port - 1].exists(port))
                count = port;
        return static_cast<BYTE>(count);
    });
}

void installSerialPorts() {
    if (!chooseBackend(Seam::serialPorts))
        missingBackend("serial port");
}

}  // namespace host
