/*
 * Turns a device scroll command into line messages posted to the owner of a scroll bar found from
 * the window under the pointer. Each command refreshes that target, searches for its two bars only
 * if it differs from the last one searched, then posts from the cached results.
 */
#include "actions/scroll_command_window.h"

#include "actions/scroll_bar_search.h"
#include "host/kernel.h"
#include "host/window.h"
#include "toolkit/messages.h"

namespace {

constexpr int kLinesPerCommand = 5;

}  // namespace

ScrollCommandWindow::ScrollCommandWindow() {
    objectWindowInit();
    // Zero makes the first command search, even if the static pointerTarget already holds a window
    // from an earlier object.
    barTarget = 0;
    horzBar = 0;
    vertBar = 0;
    desktopWindow = WinQueryDesktopWindow(0, 0);
}

ScrollCommandWindow::~ScrollCommandWindow() = default;

HWND ScrollCommandWindow::findScrollBar(HWND hwnd, BOOL vertical, HWND stopAt) {
    return searchScrollBar(desktopWindow, hwnd, vertical, stopAt);
}

void ScrollCommandWindow::scroll(ULONG code) {
    if (pointerTargetFor(lookupPos, pointerTarget) == 0)
        return;
    if (pointerTarget != barTarget) {
        barTarget = pointerTarget;
        // The beep sounds once per change of target, not at every command.
        if (searchTargetBars(desktopWindow, pointerTarget, {vertBar, vertBarOwner, vertBarId},
                             {horzBar, horzBarOwner, horzBarId}))
            DosBeep(500, 50);
    }

    const bool vertical = code == CMD_SCROLL_UP || code == CMD_SCROLL_DOWN;
    USHORT command;
    switch (code) {
        case CMD_SCROLL_LEFT:
            command = SB_LINELEFT;
            break;
        case CMD_SCROLL_RIGHT:
            command = SB_LINERIGHT;
            break;
        case CMD_SCROLL_UP:
            command = SB_LINEUP;
            break;
        // Only CMD_SCROLL_DOWN gets here, since wndProc filters the codes.
        default:
            command = SB_LINEDOWN;
            break;
    }
    const HWND bar = vertical ? vertBar : horzBar;
    // Without a bar, the owner and id may still be an earlier target's, so nothing may be posted.
    if (bar == 0)
        return;
    for (int i = 0; i < kLinesPerCommand; ++i)
        WinPostMsg(vertical ? vertBarOwner : horzBarOwner, vertical ? WM_VSCROLL : WM_HSCROLL,
                   vertical ? vertBarId : horzBarId, MPFROM2SHORT(0, command));
}

MRESULT ScrollCommandWindow::wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == UM_DEVICE_COMMAND) {
        const ULONG code = LONGFROMMP(mp1);
        if (code >= CMD_SCROLL_LEFT && code <= CMD_SCROLL_DOWN)
            scroll(code);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
