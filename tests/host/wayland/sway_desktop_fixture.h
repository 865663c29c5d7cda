// The host's Wayland desktop on a private headless sway: each test gets its own compositor
// (and, run by ctest, its own process), with the host's desktop installed on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/event_log.h"
#include "host/host_config.h"
#include "host/wayland/wayland_desktop.h"
#include "host/win/desktop.h"
#include "host/window.h"
#include "tests/support/sway_session.h"

class SwayDesktopTest : public ::testing::Test {
  public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 800;

    void SetUp() override { startOn({}); }
    void TearDown() override {
        if (desktop)
            host::wayland::closeDesktop(desktop);
        session.stop();
    }

    void startOn(const sway::Options& options) {
        std::string why;
        if (!sway::installed("sway"))
            GTEST_SKIP() << "sway is not installed";
        ASSERT_TRUE(session.start(why, options)) << why;
        // This process is no client of the session's user: it names the sockets in full.
        setenv("WAYLAND_DISPLAY", session.waylandSocket().c_str(), 1);
        setenv("SWAYSOCK", session.swaySocket().c_str(), 1);
        unsetenv("DISPLAY");
        host::HostConfig config;
        config.simulated = false;
        config.wayland = true;
        host::setHostConfig(config);
        std::string error;
        desktop = host::wayland::openDesktop("", error);
        ASSERT_NE(desktop, nullptr) << error;
        host::installDesktop(std::unique_ptr<host::Desktop>(desktop));
        host::log::clear();
    }

    // The cursor to a point in output coordinates (y down), through the desktop.
    void pointTo(int x, int y) {
        ASSERT_TRUE(host::desktop().movePointer(POINTL{x, kHeight - 1 - y}));
    }

    // The desktop's handle of the window under an output point.
    HWND handleAt(int x, int y) {
        POINTL pt{x, kHeight - 1 - y};
        return WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE);
    }

    // The scroll bars the desktop gives a window, found as the program finds them.
    HWND scrollBar(HWND client, bool vertical) {
        HENUM e = WinBeginEnumWindows(client);
        HWND found = 0;
        while (HWND c = WinGetNextWindow(e)) {
            char name[4] = {};
            const bool bar =
                WinQueryClassName(c, sizeof name, name) > 0 && std::string(name) == "#8";
            const bool vert = (WinQueryWindowULong(c, QWL_STYLE) & SBS_VERT) != 0;
            if (bar && vert == vertical)
                found = c;
        }
        WinEndEnumWindows(e);
        return found;
    }

    void postScroll(HWND bar, bool vertical, USHORT command) {
        const HWND owner = WinQueryWindow(bar, QW_OWNER);
        const USHORT id = WinQueryWindowUShort(bar, QWS_ID);
        ASSERT_TRUE(WinPostMsg(owner, vertical ? WM_VSCROLL : WM_HSCROLL, MPFROMLONG(id),
                               MPFROM2SHORT(0, command)));
    }

    sway::Session session;
    host::Desktop* desktop = nullptr;
};
