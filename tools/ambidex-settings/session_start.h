// Whether the server starts with the desktop session: the systemd user unit enabled, or, on a
// desktop without a systemd user session, the autostart entry copied to the user's autostart
// folder (the two ways the manual describes).
#pragma once

#include <string>

namespace session_start {

bool enabled();
// Turns it on or off; false with the reason in `error`. Turning it off undoes both ways.
bool setEnabled(bool on, std::string& error);

}  // namespace session_start
