#include "host/base/desktop_scope.h"

#include <cstdlib>

#include "host/host_config.h"

namespace host {
namespace {

std::string safe(std::string text) {
    for (char& c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.'))
            c = '_';
    return text;
}

// ":0", ":0.0" and "unix:0" are one display; "box:1.2" is display 1 of box.
std::string xDisplayKey(std::string name) {
    const auto colon = name.rfind(':');
    if (colon == std::string::npos)
        return name;
    std::string hostPart = name.substr(0, colon);
    std::string number = name.substr(colon + 1);
    if (const auto dot = number.find('.'); dot != std::string::npos)
        number.resize(dot);
    if (hostPart == "unix" || hostPart == "localhost")
        hostPart.clear();
    return hostPart + ":" + number;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string desktopScope() {
    // A process whose host is left to the display (AMBIDEX_HOST unset) serves or talks to the
    // display's desktop, whether or not it has opened it yet: the control tool in a terminal
    // must meet the server its desktop session started.
    const HostConfig& config = hostConfig();
    if (config.simulated && !config.byDisplay)
        return "sim";
    std::string display = config.display.empty() ? env("DISPLAY") : config.display;
    if (config.x11 && !display.empty())
        return safe("x11-" + xDisplayKey(display));
    if (const std::string wayland = env("WAYLAND_DISPLAY"); !wayland.empty())
        return safe("wayland-" + wayland);
    if (!display.empty())
        return safe("x11-" + xDisplayKey(display));
    return "console";
}

}  // namespace host
