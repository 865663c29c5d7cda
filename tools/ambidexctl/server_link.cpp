/*
 * Finds the desktop's server by the control window in the shared instance data, and stops it by a
 * message to that window. runningServer() gives the handle that stopServer() takes, so check that
 * control is not 0 before passing it on.
 */
#include "tools/ambidexctl/server_link.h"

#include <chrono>
#include <cstdio>

#include "host/instance.h"
#include "host/kernel.h"
#include "host/window.h"
#include "startup/settings/shared_instance_data.h"
#include "toolkit/messages.h"

namespace ambidexctl {

bool joinInstances() {
    std::string error;
    if (host::instance::start(error))
        return true;
    std::fprintf(stderr, "ambidexctl: %s; cannot find the server\n", error.c_str());
    return false;
}

RunningServer runningServer() {
    // Loaded once, so the window tested is the window returned.
    HWND control = sharedWord(sharedInstanceData().serverControlWindow).load();
    if (control == 0 || !WinIsWindow(0, control))
        return {};
    return {control, host::instance::windowProcessId(control)};
}

bool stopServer(const RunningServer& server, int timeoutMs) {
    WinPostMsg(server.control, UM_SERVER_QUIT, 0, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Looks every 50 ms, testing the window before the deadline, so a timeout of 0 still succeeds
    // when the window is already gone.
    while (WinIsWindow(0, server.control)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        DosSleep(50);
    }
    return true;
}

std::string serverLogFile() {
    return host::instance::runtimeDir() + "/server-" + host::instance::desktopName() + ".log";
}

}  // namespace ambidexctl
