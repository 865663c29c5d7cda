/*
 * Brings up a private sway session, a client window and then the Wayland desktop on it, in that
 * order, stopping at the first failure with desktop still null.
 */
#include "bench/sway_bench.h"

#include <cstdlib>
#include <memory>

#include "host/host_config.h"
#include "host/wayland/wayland_desktop.h"
#include "host/window.h"

namespace bench {

SwayBench::SwayBench() {
    if (!session.start(error))
        return;
    if (!window.show(session.waylandSocket(), "bench-client", error))
        return;
    if (!sway::waitFor([&] { return window.width() > 0; }, 10000)) {
        error = "the client's window did not show";
        return;
    }
    // Replaces inherited values before the desktop is opened, so lookups of these variables from
    // here on name the private session.
    setenv("WAYLAND_DISPLAY", session.waylandSocket().c_str(), 1);
    setenv("SWAYSOCK", session.swaySocket().c_str(), 1);
    host::HostConfig config;
    config.simulated = false;
    config.wayland = true;
    host::setHostConfig(config);
    desktop = static_cast<host::wayland::WaylandDesktop*>(host::wayland::openDesktop("", error));
    // Ownership passes to installDesktop here; the member remains a plain pointer that must not be
    // deleted.
    if (desktop)
        host::installDesktop(std::unique_ptr<host::Desktop>(desktop));
}

SwayBench& swayBench() {
    static SwayBench* b = new SwayBench;
    return *b;
}

}  // namespace bench
