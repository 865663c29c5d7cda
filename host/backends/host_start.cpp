#include "host/host_start.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/backends/backends.h"
#include "host/host_config.h"
#include "host/sim/scenario.h"
#include "host/watch/profile_watch.h"
#include "host/wayland/wayland_desktop.h"
#include "host/x11/x11_desktop.h"

namespace host {

namespace {

// AMBIDEX_HOST unset: the Wayland desktop when $WAYLAND_DISPLAY answers (under Wayland,
// DISPLAY is XWayland, which reaches only X clients), else the X11 desktop when $DISPLAY
// answers; otherwise none, and a server ends with the reason as soon as it needs one.
HostConfig configByDisplay(HostConfig config) {
    config.byDisplay = false;
    config.simulated = false;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    const bool named = display && *display;
    if (wayland && *wayland && wayland::displayAnswers(wayland))
        config.wayland = true;
    else if (wayland && *wayland)
        config.noDesktop = std::string(
                               "this is a Wayland session (WAYLAND_DISPLAY is set), but "
                               "the Wayland display ") +
                           wayland +
                           " does not answer, and the X11 desktop does not work on its XWayland "
                           "display: " +
                           x11::kXWaylandLimits +
                           "; set AMBIDEX_HOST=sim for the simulated desktop";
    else if (named && x11::displayAnswers(display))
        config.x11 = true;
    else if (named)
        config.noDesktop = std::string("the X display ") + display +
                           " does not answer; set AMBIDEX_HOST=sim for the simulated desktop";
    else
        config.noDesktop =
            "no X display is named (DISPLAY is not set); set AMBIDEX_HOST=sim "
            "for the simulated desktop";
    return config;
}

}  // namespace

bool startHost() {
    if (hostConfig().byDisplay)
        setHostConfig(configByDisplay(hostConfig()));
    const HostConfig& config = hostConfig();
    // A real desktop is opened now, before anything draws (its screen seams are installed
    // under the graphics lock); one that cannot be reached ends only a process that uses it.
    if (!config.simulated)
        backends::choose(Seam::desktop, config).install();
    // The other seams choose at their first use, so an invocation that never beeps or reads
    // a key opens no terminal device for it.
    backends::choose(Seam::serialPorts, config).install();
    backends::choose(Seam::pointingDevices, config).install();
    // The companion driver's settings signal: the sections the server reads, watched. After
    // the pointing devices, whose simulated driver makes the semaphore itself.
    watch::startProfileWatch({"Ambidex", "VL_ControlPanel", "AmbidexHost"});
    std::string error;
    if (!config.scenarioFile.empty() && !sim::startScenario(config.scenarioFile, error)) {
        std::fprintf(stderr, "Ambidex: scenario %s: %s\n", config.scenarioFile.c_str(),
                     error.c_str());
        return false;
    }
    backends::useConfiguredSecondDevice(config);  // only where the simulated driver runs
    return true;
}

void reportBackends() {
    const HostConfig& config = hostConfig();
    if (config.simulated)
        return;
    std::fprintf(stderr, "Ambidex: real host: %s\n", backends::describe(config).c_str());
}

}  // namespace host

namespace host {

std::vector<std::string> describeDesktop() {
    HostConfig config = hostConfig();
    if (config.byDisplay)
        config = configByDisplay(config);
    if (config.simulated)
        return {"simulated"};
    if (config.x11)
        return {"X11 (" + (config.display.empty() ? std::string("$DISPLAY") : config.display) +
                ")"};
    if (!config.wayland)
        return {"none (" + config.noDesktop + ")"};
    std::string family, error;
    std::vector<std::string> missing;
    const char* env = std::getenv("WAYLAND_DISPLAY");
    const std::string name = !config.display.empty() ? config.display : env ? env : "";
    if (!wayland::probeCompositor(config.display, family, missing, error))
        return {"none (" + error + ")"};
    std::vector<std::string> lines = {"Wayland (" + family + ") on " + name};
    lines.insert(lines.end(), missing.begin(), missing.end());
    return lines;
}

}  // namespace host
