#include "host/host_start.h"

#include <cstdio>
#include <string>

#include "host/backends/backends.h"
#include "host/host_config.h"
#include "host/sim/scenario.h"

namespace host {

bool startHost() {
    const HostConfig& config = hostConfig();
    // The other seams choose at their first use, so an invocation that never beeps or reads
    // a key opens no terminal device for it.
    backends::choose(Seam::serialPorts, config).install();
    backends::choose(Seam::pointingDevices, config).install();
    if (!config.simulated)
        return true;
    std::string error;
    if (!config.scenarioFile.empty() && !sim::startScenario(config.scenarioFile, error)) {
        std::fprintf(stderr, "Ambidex: scenario %s: %s\n", config.scenarioFile.c_str(),
                     error.c_str());
        return false;
    }
    backends::useConfiguredSecondDevice(config);
    return true;
}

void reportBackends() {
    const HostConfig& config = hostConfig();
    if (config.simulated)
        return;
    std::fprintf(stderr, "Ambidex: real host: %s\n", backends::describe(config).c_str());
}

}  // namespace host
