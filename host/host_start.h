// Brings up the host's backends once, before the program's first host call: the simulated
// desktop and drivers (with the scenario named by AMBIDEX_HOST=sim:FILE), or the real ones.
// Which backend runs behind each seam is chosen in host/backends/.
#pragma once

#include <string>

namespace host {

// False, after one line on standard error, when the scenario could not be read or used.
bool startHost();

// For a server that starts: on the real host one line on standard error naming the backend
// behind each seam (and what is missing on this machine); nothing on the simulated host.
void reportBackends();

// The backend behind each seam that a server started from this environment uses, and what
// runs instead where one is missing, in one line; nothing is opened or installed.
std::string describeServerBackends();

}  // namespace host
