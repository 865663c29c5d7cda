// The one place where backends are chosen: for every seam, which backend the host
// configuration asks for, what it is called, and how it is installed behind the seam.
#pragma once

#include <functional>
#include <string>

#include "host/base/backend_choice.h"
#include "host/host_config.h"

namespace host::backends {

struct Choice {
    std::string name;               // what runs, as the real host's start-up line says it
    std::function<void()> install;  // puts it behind the seam
};

Choice choose(Seam seam, const HostConfig& config);

// Where the simulated driver runs (the simulated host, a scenario), once the scenario is up: a
// second device named by the configuration replaces the scripted one, unless the scenario plays the
// device itself.
void useConfiguredSecondDevice(const HostConfig& config);

// Every seam with the name of its backend under config, one line without a newline.
std::string describe(const HostConfig& config);

}  // namespace host::backends
