#include "host/host_start.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/devices/serial_ports.h"
#include "host/host_config.h"
#include "host/profile.h"
#include "host/sim/pointing_devices.h"
#include "host/sim/scenario.h"
#include "host/win/desktop.h"
#include "host/x11/x11_desktop.h"

namespace host {

namespace {

// AMBIDEX_HOST unset: the X11 desktop when $DISPLAY answers; otherwise no desktop, and a
// server ends with the reason as soon as it needs one.
void chooseByDisplay() {
    HostConfig config = hostConfig();
    config.byDisplay = false;
    config.simulated = false;
    const char* display = std::getenv("DISPLAY");
    const bool named = display && *display;
    if (named && x11::displayAnswers(display))
        config.x11 = true;
    else if (!named && std::getenv("WAYLAND_DISPLAY"))
        config.noDesktop =
            "this is a Wayland session without XWayland, and only X clients can be reached; "
            "start XWayland, or set AMBIDEX_HOST=sim for the simulated desktop";
    else if (named)
        config.noDesktop = std::string("the X display ") + display +
                           " does not answer; set AMBIDEX_HOST=sim for the simulated desktop";
    else
        config.noDesktop =
            "no X display is named (DISPLAY is not set); set AMBIDEX_HOST=sim "
            "for the simulated desktop";
    setHostConfig(config);
}

// Wheel clicks a scroll page makes: the machine's own setting ("AmbidexHost", "PageClicks"),
// which AMBIDEX_PAGE_CLICKS overrides; 3 when neither says a number from 1 to 100.
int pageClicks() {
    char text[16] = {};
    if (const char* env = std::getenv("AMBIDEX_PAGE_CLICKS"))
        std::snprintf(text, sizeof text, "%s", env);
    else
        PrfQueryProfileString(HINI_USERPROFILE, "AmbidexHost", "PageClicks", "3", text,
                              sizeof text);
    char* end = nullptr;
    const long clicks = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && clicks >= 1 && clicks <= 100 ? static_cast<int>(clicks)
                                                                       : 3;
}

}  // namespace

bool startHost() {
    installSerialPorts();
    if (hostConfig().byDisplay)
        chooseByDisplay();
    const HostConfig& config = hostConfig();
    if (config.x11) {
        // Opened now, before anything draws; a display that fails only ends a process that
        // uses the desktop, so "-q" and "-i" never need one.
        std::string error;
        if (Desktop* d = x11::openDesktop(config.display, error)) {
            x11::setPageClicks(d, pageClicks());
            installDesktop(d);
        } else {
            HostConfig failed = config;
            failed.noDesktop = error + "; set AMBIDEX_HOST=sim for the simulated desktop";
            setHostConfig(failed);
        }
    }
    // A scenario on the X11 desktop brings the simulated devices, clock and timeline.
    if (!config.simulated && config.scenarioFile.empty())
        return true;
    sim::installSimulatedPointingDevices();
    if (config.scenarioFile.empty())
        return true;
    std::string error;
    if (!sim::startScenario(config.scenarioFile, error)) {
        std::fprintf(stderr, "Ambidex: scenario %s: %s\n", config.scenarioFile.c_str(),
                     error.c_str());
        return false;
    }
    return true;
}

}  // namespace host
