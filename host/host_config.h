// How the host was asked to run, read once from the environment:
//   AMBIDEX_HOST=sim         the simulated desktop and drivers (the default)
//   AMBIDEX_HOST=sim:FILE    the simulated host described by the scenario FILE
//   AMBIDEX_HOST=real        the real backends (termios serial ports, console tones, ...)
//   AMBIDEX_SHELL_OBJECTS    desktop shell objects and their commands (docs/host.md)
//   AMBIDEX_SHELL_RUN=1      the simulated host runs those commands too (else only logs)
//   AMBIDEX_SECOND_DEVICE    the second device, over the profile's choice (docs/host.md)
//   AMBIDEX_INPUT_ROOT, AMBIDEX_SYSFS_ROOT   where input devices and kernel attributes live
// Only host/ reads this; each seam picks its backend from it once.
#pragma once

#include <string>

namespace host {

struct HostConfig {
    bool simulated = true;
    std::string scenarioFile;  // empty when none was named
    std::string shellObjects;  // "<ID>=command args;<ID2>=command ..."
    bool runShellObjects = false;
    std::string secondDevice;  // empty: the profile's choice (real host) or none
    std::string inputRoot = "/dev/input";
    std::string sysfsRoot = "/sys";
};

const HostConfig& hostConfig();

// Tests choose the configuration before the first host call that reads it.
void setHostConfig(HostConfig config);

}  // namespace host
