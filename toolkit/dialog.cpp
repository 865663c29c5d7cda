/*
 * Runs a LiteWindow as a modal dialog. dialogInit creates it and binds the object to its handle,
 * processDlg runs its message loop, and dismissDlg ends that loop with the result processDlg
 * returns. dialogInit must come first, because the other two work on hwnd; modalDialogRun does the
 * whole sequence.
 */
#include "host/window.h"
#include "toolkit/error_report.h"
#include "toolkit/lite_window.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"
#include "toolkit/window_handle.h"

ULONG LiteWindow::modalDialogRun(ULONG resourceModule, ULONG dialogId, HWND dialogOwner) {
    checkNoWindow("LiteWindow::modalDialogRun");
    // An owner of 0 keeps the one already set.
    if (dialogOwner != 0)
        owner = dialogOwner;
    dialogInit(resourceModule, dialogId);
    const ULONG result = processDlg();
    // Dismissing only hides the dialog and ends its loop, so it still has to be destroyed.
    destroyWindow();
    return result;
}

void LiteWindow::dialogInit([[maybe_unused]] ULONG resourceModule,
                            [[maybe_unused]] ULONG dialogId) {
    LiteWindowResources::threadInit(false);
    checkNoWindow("LiteWindow::dialogInit");
    auto* params = new LiteDlgParams;
    params->object = this;
    // liteDialogProc frees the record on WM_INITDLG and, hwnd being 0 until then, sets hwnd:
    // an hwnd still 0 afterwards means the record never arrived and is ours to free.
    const HWND dialog = WinCreateDlg(parent, owner, liteDialogProc, "", params);
    if (hwnd == 0)
        delete params;
    if (dialog == 0)
        reportWindowError(1, "WinCreateDlg", "LiteWindow::dialogInit", 0);
    frame = dialog;
    client = 0;
    storeHandle(hwnd, frame);
    // Posted, not sent, so it is handled after the handles above are set.
    postMsg(UM_LITE_BIND, reinterpret_cast<MPARAM>(this), 0);
}

ULONG LiteWindow::processDlg() {
    return WinProcessDlg(hwnd);
}

void LiteWindow::dismissDlg(ULONG result) {
    if (!WinDismissDlg(hwnd, result))
        reportWindowError(1, "WinDismissDlg", "LiteWindow::dismissDlg", static_cast<LONG>(result));
}
