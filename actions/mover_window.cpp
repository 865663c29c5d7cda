#include "actions/mover_window.h"

#include "host/kernel.h"
#include "host/window.h"
#include "input/second_pointer.h"
#include "startup/settings/server_settings.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

constexpr ULONG kFrameMs = 16;  // a 60 Hz screen's frame, rounded down

}  // namespace

MoverWindow::MoverWindow() {
    grabbedWindow = 0;
    objectWindowInit();
    screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
}

MoverWindow::~MoverWindow() = default;

void MoverWindow::grab() {
    // The screen may have changed size since the window was made.
    screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    POINTL pos{0, 0};
    WinQueryPointerPos(HWND_DESKTOP, &pos);
    grabbedWindow = WinWindowFromPoint(HWND_DESKTOP, &pos, FALSE);
    SWP swp{};
    // A window that closed between the lookup and the query is as good as none found.
    if (grabbedWindow != 0 && !WinQueryWindowPos(grabbedWindow, &swp))
        grabbedWindow = 0;
    if (grabbedWindow == 0) {
        DosBeep(2000, 100);
        return;
    }
    if (swp.cx >= screenWidth || swp.cy >= screenHeight) {
        DosBeep(1000, 100);
        grabbedWindow = 0;
        return;
    }

    // At least one column and one row of the window stay on the screen.
    SecondMouse->minX = 1 - swp.cx;
    SecondMouse->minY = 1 - swp.cy;
    SecondMouse->maxX = screenWidth - 1;
    SecondMouse->maxY = screenHeight - 1;
    // The input thread must not move the cursor between the two stores.
    DosEnterCritSec();
    SecondMouse->cursorX = swp.x;
    SecondMouse->cursorY = swp.y;
    DosExitCritSec();

    if (Settings.MoveRaise)
        WinSetWindowPos(grabbedWindow, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    DosBeep(1000, 20);
}

// The window follows the motion of a pass as its reports arrive, one move a frame of the
// screen at most; the pass's own position always moves it, so a position skipped in the middle
// of a pass is never where the window stays. Only the newest position of a backlog counts.
void MoverWindow::move(HWND hwnd, MPARAM mp2, bool passEnd) {
    LONG x = SHORT1FROMMP(mp2), y = SHORT2FROMMP(mp2);
    QMSG next;
    while (WinPeekMsg(LiteWindowResources::anchorBlock(), &next, hwnd, UM_DEVICE_MOTION,
                      UM_DEVICE_MOTION_SO_FAR, PM_REMOVE)) {
        x = SHORT1FROMMP(next.mp2);
        y = SHORT2FROMMP(next.mp2);
        passEnd = passEnd || next.msg == UM_DEVICE_MOTION;
    }
    if (grabbedWindow == 0)
        return;
    ULONG now = 0;
    DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &now, sizeof now);
    if (!passEnd && movedOnce && now - lastMoveMs < kFrameMs)
        return;
    lastMoveMs = now;
    movedOnce = true;
    const ULONG flags = SWP_MOVE | (Settings.MoveRaise ? SWP_ZORDER : 0);
    // A move refused in the middle of a pass drops the window as one refused at its end.
    if (!WinSetWindowPos(grabbedWindow, HWND_TOP, x, y, 0, 0, flags)) {
        DosBeep(1000, 100);
        grabbedWindow = 0;
    }
}

MRESULT MoverWindow::wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == UM_DEVICE_MOTION || msg == UM_DEVICE_MOTION_SO_FAR)
        move(hwnd, mp2, msg == UM_DEVICE_MOTION);
    else if (msg == UM_DEVICE_COMMAND && LONGFROMMP(mp1) == CMD_BUTTON1_CLICK)
        grab();
    return 0;
}
