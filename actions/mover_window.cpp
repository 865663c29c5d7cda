#include "actions/mover_window.h"

#include "host/kernel.h"
#include "host/window.h"
#include "input/second_pointer.h"
#include "startup/settings/server_settings.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

MoverWindow::MoverWindow() {
    grabbedWindow = 0;
    objectWindowInit();
    screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
}

MoverWindow::~MoverWindow() = default;

MRESULT MoverWindow::wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == UM_DEVICE_MOTION) {
        // Only the newest position of a burst counts: one move however long the queue grew.
        QMSG queued;
        while (WinPeekMsg(LiteWindowResources::anchorBlock(), &queued, hwnd, UM_DEVICE_MOTION,
                          UM_DEVICE_MOTION, PM_REMOVE))
            mp2 = queued.mp2;
        if (grabbedWindow)
            moveTo(SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
    } else if (msg == UM_DEVICE_COMMAND && LONGFROMMP(mp1) == CMD_BUTTON1_CLICK) {
        grab();
    }
    return 0;
}

void MoverWindow::moveTo(LONG x, LONG y) {
    ULONG flags = SWP_MOVE | (Settings.MoveRaise ? SWP_ZORDER : 0);
    if (!WinSetWindowPos(grabbedWindow, HWND_TOP, x, y, 0, 0, flags)) {
        DosBeep(1000, 100);  // the window went away under us: drop it
        grabbedWindow = 0;
    }
}

void MoverWindow::grab() {
    POINTL pointer{0, 0};
    WinQueryPointerPos(HWND_DESKTOP, &pointer);
    grabbedWindow = WinWindowFromPoint(HWND_DESKTOP, &pointer, FALSE);
    if (!grabbedWindow) {
        DosBeep(2000, 100);
        return;
    }
    SWP swp{};
    WinQueryWindowPos(grabbedWindow, &swp);
    // The desktop itself, as large as the screen, is refused this way too.
    if (swp.cx >= screenWidth || swp.cy >= screenHeight) {
        DosBeep(1000, 100);
        grabbedWindow = 0;
        return;
    }
    if (SecondPointer* device = SecondMouse) {
        // At least one column and one row of the window stay on the screen.
        device->minX = 1 - swp.cx;
        device->minY = 1 - swp.cy;
        device->maxX = screenWidth - 1;
        device->maxY = screenHeight - 1;
        // The input thread never sees half of the new cursor.
        DosEnterCritSec();
        device->cursorX = swp.x;
        device->cursorY = swp.y;
        DosExitCritSec();
    }
    if (Settings.MoveRaise)
        WinSetWindowPos(grabbedWindow, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    DosBeep(1000, 20);
}
