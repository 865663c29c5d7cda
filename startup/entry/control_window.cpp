#include "startup/entry/control_window.h"

#include "host/kernel.h"
#include "startup/settings/server_settings.h"
#include "startup/settings/shared_instance_data.h"
#include "toolkit/messages.h"

ControlWindow::ControlWindow() {
    objectWindowInit();
    sharedWord(sharedInstanceData().serverControlWindow).store(hwnd);
}

// The published handle is left as it is: once the window is gone it names no window, and a
// later server overwrites it.
ControlWindow::~ControlWindow() = default;

MRESULT ControlWindow::wndProc(HWND, ULONG msg, MPARAM, MPARAM) {
    if (msg != UM_SERVER_QUIT)
        return 0;
    postMsg(WM_QUIT, 0, 0);
    // A second stop (the server thread posts one after it returns) only ends the loop again.
    if (Settings.stopRequested)
        return 0;
    Settings.stopRequested = 1;
    Settings.requestInputStop();
    // The server and input threads get one second to wind down before the main thread saves
    // the settings and ends the process; nothing else runs on this thread meanwhile.
    DosSleep(1000);
    return 0;
}
