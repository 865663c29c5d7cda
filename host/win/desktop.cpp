#include "host/win/desktop.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "host/host_config.h"
#include "host/sim/sim_desktop.h"

namespace host {
namespace {

std::atomic<Desktop*> installed{nullptr};

[[noreturn]] void noDesktop(const std::string& why) {
    std::fprintf(stderr, "Ambidex: %s\n", why.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);  // a server that cannot reach its desktop must not report success
}

Desktop* chosen() {
    if (Desktop* d = installed.load())
        return d;
    const HostConfig& config = hostConfig();
    if (!config.simulated)
        noDesktop(config.noDesktop.empty() ? "the X11 desktop could not be opened"
                                           : config.noDesktop);
    // Made once and never destroyed: window calls may still arrive from threads at exit.
    static Desktop* desktop = new sim::SimDesktop;
    return desktop;
}

}  // namespace

void installDesktop(Desktop* desktop) {
    installed.store(desktop);
}

Desktop& desktop() {
    return *chosen();
}

namespace sim {

SimDesktop* simDesktop() {
    return dynamic_cast<SimDesktop*>(&host::desktop());
}

}  // namespace sim
}  // namespace host
