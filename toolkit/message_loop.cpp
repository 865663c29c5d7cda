/*
 * Both loops fetch the calling thread's messages and dispatch them; one blocks until a message
 * arrives, the other ends when the queue is empty.
 */
#include "host/window.h"
#include "toolkit/lite_window.h"
#include "toolkit/thread_resources.h"

int LiteWindow::messageLoop() {
    const HAB hab = LiteWindowResources::anchorBlock();
    QMSG qmsg{};
    // WinGetMsg answers FALSE for WM_QUIT, which is not dispatched.
    while (WinGetMsg(hab, &qmsg, 0, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    return 0;
}

ULONG LiteWindow::drainMessages() {
    const HAB hab = LiteWindowResources::anchorBlock();
    QMSG qmsg{};
    while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) {
        // The message is already off the queue, so the caller must act on the result.
        if (qmsg.msg == WM_QUIT)
            return WM_QUIT;
        WinDispatchMsg(hab, &qmsg);
    }
    return 0;
}
