#include "host/host_start.h"

#include <cstdio>
#include <string>

#include "host/devices/serial_ports.h"
#include "host/evdev/pointing_backend.h"
#include "host/host_config.h"
#include "host/sim/pointing_devices.h"
#include "host/sim/scenario.h"

namespace host {

bool startHost() {
    installSerialPorts();
    const HostConfig& config = hostConfig();
    if (!config.simulated) {
        evdev::installPointingBackend();
        return true;
    }
    sim::installSimulatedPointingDevices();
    std::string error;
    if (!config.scenarioFile.empty() && !sim::startScenario(config.scenarioFile, error)) {
        std::fprintf(stderr, "Ambidex: scenario %s: %s\n", config.scenarioFile.c_str(),
                     error.c_str());
        return false;
    }
    evdev::installPointingBackend();  // a configured device replaces the scripted one
    return true;
}

}  // namespace host
