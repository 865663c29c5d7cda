// What KWin grants an executable: the restricted Wayland interfaces and D-Bus interfaces
// that the installed desktop file naming it (Exec= its path) lists. KWin decides from these
// files, so a program other than the server (the status) learns from them what the server
// gets, which its own connection would not show. Host code only.
#pragma once

#include <string>
#include <vector>

namespace host::wayland::kwin {

struct Grants {
    std::string desktopFile;  // the file that names the executable; empty when none does
    std::vector<std::string> waylandInterfaces;
    std::vector<std::string> dbusInterfaces;
    bool wayland(const std::string& name) const;
    bool dbus(const std::string& name) const;
};

// Searches the applications folders of $XDG_DATA_HOME and $XDG_DATA_DIRS, in that order.
Grants grantsFor(const std::string& executable);

// The server's executable: this program when it is the server, else the server beside it.
std::string serverExecutable();

}  // namespace host::wayland::kwin
