/*
 * Puts COM1 to COM9 into the device table and binds each to a backend at installation: its own
 * terminal device if the environment names one, otherwise the ports object passed in. Opening a
 * port checks the mode, opens the line through that binding, logs the outcome and wraps the line
 * in an AsyncPort. Failure reasons of terminal devices sit in a mutex-guarded map, cleared at the
 * start of an open and read by serialOpenFailure().
 */
#include "host/devices/serial_ports.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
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
    // A variable set to an empty string counts as unset.
    return path && *path ? path : nullptr;
}

bool pathExists(const std::string& path) {
    struct stat info;
    // Any kind of file counts, so a path that is no terminal exists here and is refused only when
    // opened.
    return ::stat(path.c_str(), &info) == 0;
}

std::mutex failuresLock;
std::map<std::string, std::string> failures;  // port name -> "path: reason"

void noteOpen(int port, const std::string& failure) {
    std::lock_guard guard(failuresLock);
    // An empty reason removes the entry, so the lookup finds nothing for a port whose last open
    // went well.
    if (failure.empty())
        failures.erase(portName(port));
    else
        failures[portName(port)] = failure;
}

// A terminal device at one path.
class TermiosPort {
  public:
    explicit TermiosPort(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    bool exists() const { return pathExists(path_); }
    // A failure is remembered with the path and the system's reason, for the program's line.
    APIRET open(int port, bool exclusive, std::unique_ptr<SerialLine>& line) const {
        std::string why;
        APIRET rc = openTermiosLine(path_, exclusive, line, why);
        if (rc != NO_ERROR)
            noteOpen(port, path_ + ": " + why);
        return rc;
    }

  private:
    std::string path_;
};

// The path is worked out again on each call, environment included, whereas Choice keeps the path
// it found at installation.
class TermiosSerialPorts : public SerialPorts {
  public:
    std::string backendName(int port) override { return serialDevicePath(port); }
    bool exists(int port) override { return TermiosPort(serialDevicePath(port)).exists(); }
    APIRET open(int port, bool exclusive, std::unique_ptr<SerialLine>& line) override {
        return TermiosPort(serialDevicePath(port)).open(port, exclusive, line);
    }
};

// One COM port as chosen at installation: its own device, or the installed ports.
struct Choice {
    // When set, this one is used and ports is not asked about this COM port.
    std::optional<TermiosPort> own;
    std::shared_ptr<SerialPorts> ports;

    std::string backendName(int port) const { return own ? own->path() : ports->backendName(port); }
    bool exists(int port) const { return own ? own->exists() : ports->exists(port); }
    APIRET open(int port, bool exclusive, std::unique_ptr<SerialLine>& line) const {
        return own ? own->open(port, exclusive, line) : ports->open(port, exclusive, line);
    }
};

}  // namespace

std::string serialOpenFailure(const std::string& portName) {
    std::lock_guard guard(failuresLock);
    auto it = failures.find(portName);
    return it == failures.end() ? std::string() : it->second;
}

std::shared_ptr<SerialPorts> makeTermiosSerialPorts() {
    return std::make_shared<TermiosSerialPorts>();
}

std::string serialDevicePath(int port) {
    if (const char* path = overridePath(port))
        return path;
    // Device numbers start at 0: COM1 is /dev/ttyS0 and COM9 is /dev/ttyS8.
    return "/dev/ttyS" + std::to_string(port - 1);
}

void installSerialPorts(std::shared_ptr<SerialPorts> ports) {
    std::vector<Choice> choices;
    for (int port = 1; port <= kPorts; ++port) {
        Choice choice{{}, ports};
        if (const char* path = overridePath(port))
            choice.own.emplace(path);
        choices.push_back(choice);
        // The handler outlives this loop, so it captures port and choice by value; the copied
        // shared pointer keeps the backend alive as long as the handler.
        registerDevice(portName(port), [port, choice](ULONG openFlags, ULONG openMode,
                                                      std::unique_ptr<Device>& device) {
            APIRET rc = checkSerialOpen(openFlags, openMode);
            std::unique_ptr<SerialLine> line;
            bool exclusive = serialOpenIsExclusive(openMode);
            // Cleared before the mode check's result is used, so an open refused for its mode does
            // not log the reason of an earlier failure.
            noteOpen(port, {});
            if (rc == NO_ERROR)
                rc = choice.open(port, exclusive, line);
            nlohmann::json event{{"port", portName(port)},
                                 {"request", "open"},
                                 {"mode", openMode},
                                 {"backend", choice.backendName(port)},
                                 {"rc", rc}};
            if (std::string why = serialOpenFailure(portName(port)); !why.empty())
                event["error"] = why;
            log::record("serial", std::move(event));
            if (rc == NO_ERROR)
                device = std::make_unique<AsyncPort>(portName(port), std::move(line));
            return rc;
        });
    }
    // This is the highest port that exists, not the number of them: with only COM1 and COM4
    // present the answer is 4, and with none it is 0. Existence is tested at each query, but the
    // bindings are those of the installation.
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
