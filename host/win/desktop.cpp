#include "host/win/desktop.h"

#include "host/host_config.h"
#include "host/sim/sim_desktop.h"

namespace host {
namespace {

Desktop* chosen() {
    // Made once and never destroyed: window calls may still arrive from threads at exit.
    // The real (X11) backend is not written yet; until it is, both configurations use the
    // simulated desktop.
    static Desktop* desktop = new sim::SimDesktop;
    return desktop;
}

}  // namespace

Desktop& desktop() {
    return *chosen();
}

namespace sim {

SimDesktop* simDesktop() {
    return dynamic_cast<SimDesktop*>(&host::desktop());
}

}  // namespace sim
}  // namespace host
