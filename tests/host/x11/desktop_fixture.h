// The host's X11 desktop on a private Xvfb: each test gets its own X server (and, run by
// ctest, its own process), with the host's desktop installed on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/event_log.h"
#include "host/host_config.h"
#include "host/win/call_faults.h"
#include "host/win/desktop.h"
#include "host/window.h"
#include "host/x11/x11_desktop.h"
#include "tests/host/x11/xvfb.h"

class X11DesktopTest : public ::testing::Test {
  public:
    void SetUp() override {
        std::string why;
        if (!xvfb::installed("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server.start(why, screens)) << why;
        std::string display = server.name();
        if (desktopScreen)
            display.append(".").append(std::to_string(desktopScreen));
        host::HostConfig config;
        config.simulated = false;
        config.x11 = true;
        config.display = display;
        host::setHostConfig(config);
        std::string error;
        if (refuseSecondConnection)
            host::setCallFaultHook([](std::string_view f) { return f == "XOpenDisplay"; });
        desktop = host::x11::openDesktop(display, error);
        host::setCallFaultHook(nullptr);
        ASSERT_NE(desktop, nullptr) << error;
        host::installDesktop(std::unique_ptr<host::Desktop>(desktop));
        host::log::clear();
    }
    void TearDown() override {
        if (desktop)
            host::x11::closeDesktop(desktop);
        server.stop();
    }

    Display* dpy() const { return server.display(); }

    // A client's window, once it is mapped and has drawn something.
    Window waitForClass(const std::string& cls) {
        Window w = 0;
        xvfb::waitFor([&] { return (w = xvfb::findClass(dpy(), cls)) != 0; }, 60000);
        return w;
    }

    // The desktop's handle of the window under a point given in X coordinates.
    HWND handleAt(int x, int y) {
        POINTL pt{x, xvfb::kHeight - 1 - y};
        return WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE);
    }

    // The client window there, once the desktop has heard of it (its events come a moment
    // after the X server has the window).
    HWND clientAt(int x, int y) {
        HWND h = 0;
        xvfb::waitFor([&] {
            h = handleAt(x, y);
            return h != 0 && host::desktop().isForeignWindow(h);
        });
        return h;
    }

    // The scroll bars the desktop gives a client, by the program's own test.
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

    xvfb::Server server;
    host::Desktop* desktop = nullptr;
    int screens = 1;        // the X server's screens, set before SetUp
    int desktopScreen = 0;  // the one the desktop is opened on
    // The display refuses the desktop a second connection: our windows are drawn on the main one.
    bool refuseSecondConnection = false;
};
