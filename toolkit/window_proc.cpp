#include "host/window.h"
#include "toolkit/lite_window.h"
#include "toolkit/live_windows.h"
#include "toolkit/messages.h"
#include "toolkit/window_handle.h"

// Runs for every message of every window: one window-word read and one virtual call.
MRESULT LiteWindow::dispatchToObject(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, PFNWP defProc) {
    auto* object = static_cast<LiteWindow*>(WinQueryWindowPtr(hwnd, 0));
    if (object == nullptr) {
        auto* bound = reinterpret_cast<LiteWindow*>(mp1);
        if (msg == UM_LITE_BIND && mp1 != 0 && isLiveWindow(bound) && bound->hwnd == hwnd) {
            object = bound;
            WinSetWindowPtr(hwnd, 0, object);
        } else if (msg == WM_INITDLG && mp2 != 0 &&
                   reinterpret_cast<LiteDlgParams*>(mp2)->cb == sizeof(LiteDlgParams)) {
            auto* params = reinterpret_cast<LiteDlgParams*>(mp2);
            object = params->object;
            delete params;
            WinSetWindowPtr(hwnd, 0, object);
            if (object->hwnd == 0)
                object->hwnd = hwnd;
        } else {
            // Messages before binding (the creation messages) get the host's default handling.
            return defProc(hwnd, msg, mp1, mp2);
        }
    }

    MRESULT result = object->wndProc(hwnd, msg, mp1, mp2);
    if (msg == WM_DESTROY && object->frame == hwnd) {
        // The host is destroying this client-less frame: the object may be initialised again.
        object->frame = 0;
        object->destroyWindow();
    }
    return result;
}

MRESULT LiteWindow::liteWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return dispatchToObject(hwnd, msg, mp1, mp2, WinDefWindowProc);
}

MRESULT LiteWindow::liteDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return dispatchToObject(hwnd, msg, mp1, mp2, WinDefDlgProc);
}
