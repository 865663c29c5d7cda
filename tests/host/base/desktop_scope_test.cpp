// The key that keeps two servers of one user apart: one per desktop, the same for every way
// of naming it, and safe in a file name.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "host/base/desktop_scope.h"
#include "host/host_config.h"

namespace {

TEST(DesktopScope, OneKeyPerDesktopWhateverItsSpelling) {
    struct Case {
        bool simulated, x11, byDisplay;
        const char* configured;  // the host configuration's display
        const char* display;     // $DISPLAY, null: unset
        const char* wayland;     // $WAYLAND_DISPLAY, null: unset
        const char* key;
    };
    const Case cases[] = {
        {true, false, false, "", ":3", nullptr, "sim"},
        {false, true, false, "", ":0", nullptr, "x11-_0"},
        {false, true, false, "", ":0.1", nullptr, "x11-_0"},  // a screen of the same X server
        {false, true, false, "", "unix:0", nullptr, "x11-_0"},
        {false, true, false, ":7", ":0", nullptr, "x11-_7"},  // the configured display wins
        {false, true, false, "", "box/unix:12.0", nullptr, "x11-box_unix_12"},
        {false, true, false, "", ":1", "wayland-0",
         "x11-_1"},  // X chosen under Wayland: the display
        {false, false, false, "", ":1", "wayland-0", "wayland-wayland-0"},
        {false, false, false, "", nullptr, "../../x", "wayland-.._.._x"},
        {false, false, false, "", nullptr, nullptr, "console"},
        // AMBIDEX_HOST unset: the control tool in a terminal meets the display's server.
        {true, false, true, "", ":4", nullptr, "x11-_4"},
        {true, false, true, "", ":4", "wayland-1", "wayland-wayland-1"},
        {true, false, true, "", nullptr, nullptr, "console"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        host::HostConfig config;
        config.simulated = c.simulated;
        config.x11 = c.x11;
        config.byDisplay = c.byDisplay;
        config.display = c.configured;
        host::setHostConfig(config);
        c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
        c.wayland ? setenv("WAYLAND_DISPLAY", c.wayland, 1) : unsetenv("WAYLAND_DISPLAY");
        EXPECT_EQ(host::desktopScope(), c.key);
    }
}

}  // namespace
