#include "host/base/desktop_scope.h"

#include <cstdlib>

#include "host/host_config.h"

namespace host {

std::string desktopScope() {
    // A process whose host is left to the display (AMBIDEX_HOST unset) serves or talks to the
    // display's desktop, whether or not it has opened it yet: the control tool in a terminal
    // must meet the server its desktop session started.
    const HostConfig& config = hostConfig();
    if (config.simulated && !config.byDisplay)
        return "sim";
    const char* named = std::getenv("DISPLAY");
    std::string display = !config.display.empty() ? config.display : (named ? named : "");
    return display.empty() ? "console" : displayServerName(display);
}

std::string displayServerName(const std::string& display) {
    std::string name = display;
    if (name.starts_with("unix:"))
        name.erase(0, 4);
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos)
        return name;
    const std::size_t dot = name.find('.', colon);
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

}  // namespace host
