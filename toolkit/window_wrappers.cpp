/*
 * Thin layer between a LiteWindow and the host's window and module calls. Messages and queries go
 * to hwnd, while parent, owner, visibility and repainting concern the frame. Several calls report
 * a failure through reportWindowError; the module and string lookups just return 0 or false.
 */
#include "host/kernel.h"
#include "host/window.h"
#include "toolkit/error_report.h"
#include "toolkit/lite_window.h"
#include "toolkit/thread_resources.h"
#include "toolkit/window_handle.h"

BOOL LiteWindow::postMsg(ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Other threads post here: hwnd is the only field read.
    if (!WinPostMsg(loadHandle(hwnd), msg, mp1, mp2))
        reportWindowError(1, "WinPostMsg", "LiteWindow::postMsg", static_cast<LONG>(msg));
    // The result is TRUE even when the post failed; the failure shows only in the error report.
    return TRUE;
}

MRESULT LiteWindow::sendMsg(ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinSendMsg(hwnd, msg, mp1, mp2);
}

HWND LiteWindow::windowFromID(ULONG id) {
    HWND found = WinWindowFromID(hwnd, id);
    if (found == 0)
        reportWindowError(1, "WinWindowFromID", "LiteWindow::windowFromID", static_cast<LONG>(id));
    return found;
}

void LiteWindow::setParent(HWND newParent) {
    // Without a frame only the field is set, so parent can be chosen before the window exists.
    if (frame != 0 && !WinSetParent(frame, newParent, TRUE))
        reportWindowError(1, "WinSetParent", "LiteWindow::setParent", 0);
    parent = newParent;
}

void LiteWindow::setOwner(HWND newOwner) {
    if (frame != 0 && !WinSetOwner(frame, newOwner))
        reportWindowError(1, "WinSetOwner", "LiteWindow::setOwner", 0);
    owner = newOwner;
}

void LiteWindow::showWindow(BOOL visible) {
    WinShowWindow(frame, visible);
}

void LiteWindow::updateWindow() {
    WinUpdateWindow(frame);
}

void LiteWindow::queryWindowSize(LONG& width, LONG& height) {
    SWP swp{};
    if (!WinQueryWindowPos(hwnd, &swp))
        reportWindowError(1, "WinQueryWindowPos", "LiteWindow::queryWindowSize", 0);
    width = swp.cx;
    height = swp.cy;
}

BOOL LiteWindow::peekMsg(ULONG first, ULONG last) {
    QMSG qmsg{};
    // A last of 0 looks for the single message first. PM_NOREMOVE leaves what is found in the
    // queue, so qmsg is only a scratch copy.
    return WinPeekMsg(LiteWindowResources::anchorBlock(), &qmsg, hwnd, first,
                      last != 0 ? last : first, PM_NOREMOVE);
}

SIZEL LiteWindow::screenSize() {
    return {WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
            WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
}

HMODULE LiteWindow::moduleHandle(PCSZ moduleName) {
    if (!moduleName || !*moduleName)
        return 0;
    HMODULE module = 0;
    // This finds only modules the process has already loaded; it loads none.
    if (DosQueryModuleHandle(moduleName, &module) != NO_ERROR)
        return 0;
    return module;
}

bool LiteWindow::loadString(ULONG id, PSZ buffer, LONG bufferSize, HMODULE module) {
    if (!buffer || bufferSize <= 0)
        return false;
    LONG length = WinLoadString(LiteWindowResources::anchorBlock(), module, id, bufferSize, buffer);
    // On failure the buffer holds an empty string, so callers that ignore the result can still
    // read it.
    if (length <= 0) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}
