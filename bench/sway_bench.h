// One private headless sway, a window of the tests' own to scroll or look at, and our Wayland
// desktop on it, shared by a benchmark program's rows for the whole program.
#pragma once

#include <string>

#include "host/wayland/wayland_desktop_impl.h"
#include "tests/host/wayland/test_window.h"
#include "tests/support/sway_session.h"

namespace bench {

struct SwayBench {
    sway::Session session;
    sway::TestWindow window;
    host::wayland::WaylandDesktop* desktop = nullptr;  // null when it did not start: see error
    std::string error;

    SwayBench();
};

// Made at the first call and kept to the end: the desktop's thread runs until exit.
SwayBench& swayBench();

}  // namespace bench
