// Dialog windows and their modal loop; string resources (there are none).
#include "host/win/state.h"
#include "host/window.h"

using namespace host::win;

HWND WinCreateDlg(HWND parent, HWND owner, PFNWP pfnDlgProc, PCSZ title, PVOID createParams) {
    if (!pfnDlgProc)
        return fail(WINERR_INVALID_PARAMETER);
    NewWindow d;
    d.parent = parent;
    d.owner = owner;
    d.className = "#1";
    d.proc = pfnDlgProc;
    d.cbWords = sizeof(void*);
    d.title = title ? title : "";
    d.frame = true;
    d.dialog = true;
    HWND hwnd = createWindow(d);
    if (!hwnd)
        return 0;
    sendMessage(hwnd, WM_INITDLG, 0, reinterpret_cast<MPARAM>(createParams));
    return hwnd;
}

ULONG WinProcessDlg(HWND hwndDlg) {
    if (!ownedWindow(hwndDlg))
        return fail(WINERR_INVALID_HWND);
    HWND owner = WinQueryWindow(hwndDlg, QW_OWNER);
    bool ownerDisabled = owner && isOwnHandle(owner) && WinEnableWindow(owner, FALSE);
    WinShowWindow(hwndDlg, TRUE);
    ULONG result = 0;
    HAB hab = thread().hab;
    for (;;) {
        {
            std::lock_guard guard(registry().lock);
            Window* w = findWindow(hwndDlg);
            if (!w)
                break;  // destroyed while running: no result
            if (w->dismissed) {
                w->dismissed = false;
                result = w->result;
                break;
            }
        }
        QMSG m;
        if (!WinGetMsg(hab, &m, 0, 0, 0)) {
            // WM_QUIT is for the thread's own loop: give it back and end the dialog.
            postToQueue(currentQueue(), currentQueue()->hmq, m);
            WinShowWindow(hwndDlg, FALSE);
            break;
        }
        WinDispatchMsg(hab, &m);
    }
    if (ownerDisabled)
        WinEnableWindow(owner, TRUE);
    return result;
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG result) {
    {
        std::lock_guard guard(registry().lock);
        Window* w = findWindow(hwndDlg);
        if (!w)
            return fail(WINERR_INVALID_HWND);
        w->dismissed = true;
        w->result = result;
    }
    WinShowWindow(hwndDlg, FALSE);
    // From another thread: wake the dialog's loop so that it sees the result.
    if (!ownedWindow(hwndDlg))
        WinPostMsg(hwndDlg, WM_NULL, 0, 0);
    return TRUE;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            return FALSE;
        case WM_CLOSE:
            WinDismissDlg(hwnd, DID_CANCEL);
            return 0;
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// The program carries no string resources: every id is missing.
LONG WinLoadString(HAB, HMODULE, ULONG, LONG cchMax, PSZ buffer) {
    if (buffer && cchMax > 0)
        buffer[0] = '\0';
    return static_cast<LONG>(fail(WINERR_RESOURCE_NOT_FOUND));
}
