// Brings up the host's backends once, before the program's first host call: the simulated
// desktop and drivers (with the scenario named by AMBIDEX_HOST=sim:FILE), or the real ones.
// Which backend runs behind each seam is chosen in host/backends/.
#pragma once

#include <string>
#include <vector>

namespace host {

// False, after one line on standard error, when the scenario could not be read or used.
bool startHost();

// For a server that starts: on the real host one line on standard error naming the backend
// behind each seam (and what is missing on this machine); nothing on the simulated host.
void reportBackends();

// The desktop a server started now would work on, and what it could not do there, for the
// status: "Wayland (wlroots, sway) on wayland-1", then one sentence for each action the
// compositor cannot serve. Asks the display itself, with a short connection of its own.
std::vector<std::string> describeDesktop();

}  // namespace host
