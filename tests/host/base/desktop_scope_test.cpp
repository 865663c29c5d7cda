// The key that keeps two servers of one user apart: one per desktop, the same for every way
// of naming it.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "host/base/desktop_scope.h"
#include "host/host_config.h"

namespace {

TEST(DesktopScope, OneKeyPerDesktopWhateverItsSpelling) {
    struct Case {
        bool simulated, byDisplay;
        const char* configured;  // the host configuration's display
        const char* display;     // $DISPLAY, null: unset
        const char* key;
    };
    const Case cases[] = {
        {true, false, "", ":3", "sim"},
        {true, true, "", ":3", ":3"},  // left to the display: the display's desktop
        {false, false, "", ":0", ":0"},
        {false, false, "", ":0.1", ":0"},  // a screen of the same X server
        {false, false, "", "unix:0", ":0"},
        {false, false, ":7", ":0", ":7"},  // the configured display wins
        {false, false, "", "box:12.0", "box:12"},
        {false, false, "", nullptr, "console"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        host::HostConfig config;
        config.simulated = c.simulated;
        config.byDisplay = c.byDisplay;
        config.x11 = !c.simulated;
        config.display = c.configured;
        host::setHostConfig(config);
        c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
        EXPECT_EQ(host::desktopScope(), c.key);
    }
}

}  // namespace
