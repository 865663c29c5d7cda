// The host's Wayland desktop on a private KWin or mutter: the session of desktop_session.h,
// this process pointed at it as a client of that desktop, and the desktop installed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/event_log.h"
#include "host/host_config.h"
#include "host/wayland/wayland_desktop.h"
#include "host/wayland/wayland_desktop_impl.h"
#include "host/win/desktop.h"
#include "tests/host/wayland_desktops/desktop_session.h"
#include "tests/host/wayland_desktops/saved_environment.h"

// Gives a test a private compositor and, unless it declines, the host's desktop opened on it.
// startOn must run first: it starts the session, points this process's environment at it, then
// opens and installs the desktop that family() and TearDown use. Members go in reverse order, so
// the session's processes are stopped before the saved environment is destroyed.
class WaylandFamilyTest : public ::testing::Test {
  public:
    void TearDown() override {
        // Null when startOn skipped, failed or was asked for the session only.
        if (desktop)
            host::wayland::closeDesktop(desktop);
    }

    // Starts the compositor and, unless only the session is wanted, the desktop on it.
    void startOn(wayland_session::Compositor which, const char* currentDesktop,
                 bool withDesktop = true) {
        std::string why;
        // The skip returns from startOn alone, so a derived SetUp must check IsSkipped() and
        // HasFatalFailure() itself.
        if (!session.start(which, why))
            GTEST_SKIP() << "no private compositor: " << why;
        setenv("WAYLAND_DISPLAY", session.socketPath().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", session.runtimeDir().c_str(), 1);
        setenv("XDG_CURRENT_DESKTOP", currentDesktop, 1);
        setenv("XDG_STATE_HOME", session.path("home/.local/state").c_str(), 1);
        unsetenv("DISPLAY");
        if (!withDesktop)
            return;
        host::HostConfig config;
        config.simulated = false;
        config.wayland = true;
        host::setHostConfig(config);
        std::string error;
        desktop = host::wayland::openDesktop("", error);
        ASSERT_NE(desktop, nullptr) << error;
        host::installDesktop(std::unique_ptr<host::Desktop>(desktop));
        // Drops what opening the desktop logged, so a test starts from an empty log.
        host::log::clear();
    }

    const host::wayland::Family& family() {
        // Needs a startOn that opened the desktop: the pointer is not checked.
        return static_cast<host::wayland::WaylandDesktop*>(desktop)->family();
    }

    std::unique_ptr<wayland_session::Client> client(const std::vector<std::string>& args) {
        std::string why;
        auto c = session.startClient(args, why);
        // An ASSERT cannot be used in a function that returns a value, so the caller has to check
        // for null.
        EXPECT_NE(c, nullptr) << why << "\n" << session.log();
        return c;
    }

    SavedEnvironment saved{{"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                            "XDG_CURRENT_DESKTOP", "XDG_STATE_HOME", "DISPLAY"}};
    wayland_session::Session session;
    host::Desktop* desktop = nullptr;
};
