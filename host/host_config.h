// How the host was asked to run, read once from the environment:
//   AMBIDEX_HOST=sim         the simulated desktop and drivers (the default)
//   AMBIDEX_HOST=sim:FILE    the simulated host described by the scenario FILE
//   AMBIDEX_HOST=x11:FILE    the X11 desktop, with the devices, clock and timeline of FILE
//   AMBIDEX_HOST=x11         the X11 desktop of $DISPLAY with the real drivers
//   AMBIDEX_HOST=real        the real drivers, and the desktop start-up chooses as when unset
//   AMBIDEX_HOST=wayland     the Wayland desktop of $WAYLAND_DISPLAY with the real drivers
//   AMBIDEX_HOST=wayland:FILE  the Wayland desktop, with the devices, clock and timeline of FILE
//                            Unset, the server's start-up takes the Wayland desktop when
//                            $WAYLAND_DISPLAY answers, else the X11 one when $DISPLAY does
//                            (startHost); everything else stays simulated.
//   AMBIDEX_SHELL_OBJECTS    desktop shell objects and their commands (docs/host.md)
//   AMBIDEX_SHELL_RUN=1      the simulated host runs those commands too (else only logs)
//   AMBIDEX_SECOND_DEVICE    the second device, over the profile's choice (docs/host.md)
//   AMBIDEX_INPUT_ROOT, AMBIDEX_SYSFS_ROOT   where input devices and kernel attributes live
// Only host/ reads this; each seam picks its backend from it once.
#pragma once

#include <string>

namespace host {

struct HostConfig {
    bool simulated = true;     // the simulated desktop and drivers
    bool x11 = false;          // the X11 desktop (the drivers are real)
    bool wayland = false;      // the Wayland desktop (the drivers are real)
    std::string display;       // the X or Wayland display; empty: $DISPLAY, $WAYLAND_DISPLAY
    std::string noDesktop;     // why there is no desktop, when neither was chosen
    bool byDisplay = false;    // unset or "real": startHost chooses from the displays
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
