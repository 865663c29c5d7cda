/*
 * Ties an object to one host frame, with a client inside it when a class is named, and takes the
 * window down again. windowInit creates the frame, stores in hwnd the window that serves the
 * object, directs its messages to liteWindowProc and posts the object's address to it for binding.
 * A window may be created only while hwnd is 0, a state that destroyWindow restores.
 */
#include "toolkit/lite_window.h"

#include <atomic>

#include "host/window.h"
#include "toolkit/error_report.h"
#include "toolkit/live_windows.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"
#include "toolkit/window_handle.h"

LiteWindow::LiteWindow() {
    addLiveWindow(this);
}

// Leaving the live set comes first: from then on isLiveWindow denies this address, even if a
// binding message is still queued.
LiteWindow::~LiteWindow() {
    removeLiveWindow(this);
    // Clear the binding first, so that the destruction's own messages and any late ones
    // get default processing instead of reaching a half-destroyed object.
    if (hwnd != 0)
        WinSetWindowPtr(hwnd, 0, nullptr);
    if (frame != 0)
        WinDestroyWindow(frame);  // the client goes with its frame
}

void LiteWindow::checkNoWindow(PCSZ procedure) {
    if (hwnd != 0)
        reportError(errorCategories[ApplicationError], 1, "Attempt to ReInit Window", 0, procedure,
                    0);
}

// The parent and owner are kept, so a later windowInit creates its window under the same ones.
void LiteWindow::resetHandles() {
    storeHandle(hwnd, 0);
    client = 0;
    frame = 0;
    borderHeight = 0;
    borderWidth = 0;
}

bool LiteWindow::registerClass(PCSZ className, ULONG classStyle) {
    // The window data holds the object's address.
    if (!WinRegisterClass(LiteWindowResources::anchorBlock(), className, liteWindowProc, classStyle,
                          sizeof(PVOID)))
        reportWindowError(1, "WinRegisterClass", "LiteWindow::registerClass", 0);
    return true;
}

void LiteWindow::windowInit(PCSZ title, ULONG frameFlags, ULONG frameStyle, PCSZ clientClass,
                            ULONG classStyle) {
    LiteWindowResources::threadInit(false);
    checkNoWindow("LiteWindow::windowInit");
    const bool hasClientClass = clientClass && *clientClass;
    if (hasClientClass)
        registerClass(clientClass, classStyle);

    ULONG flags = frameFlags;  // the host may update them
    HWND newClient = 0;
    frame = WinCreateStdWindow(parent, frameStyle, &flags, hasClientClass ? clientClass : nullptr,
                               title, 0, 0, 0, &newClient);
    if (frame == 0)
        reportWindowError(1, "WinCreateStdWindow", "LiteWindow::windowInit", 0);
    client = newClient;
    storeHandle(hwnd, client != 0 ? client : frame);

    if (owner != 0)
        WinSetOwner(frame, owner);
    // A registered client class already names liteWindowProc, but a bare frame has the host's own
    // procedure and must be subclassed to reach it.
    if (!hasClientClass && WinSubclassWindow(frame, liteWindowProc) == nullptr)
        reportWindowError(1, "WinSubclassWindow", "LiteWindow::windowInit", 0);

    // Posted only after hwnd is set, and handled when the thread next fetches its messages, not
    // during this call.
    postMsg(UM_LITE_BIND, reinterpret_cast<MPARAM>(this), 0);

    if (client != 0) {
        // The first matching flag decides, in this order; with none of them the border sizes stay
        // as they were, 0 for a fresh or reset object.
        if (flags & FCF_BORDER) {
            borderWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER);
            borderHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYBORDER);
        } else if (flags & FCF_DLGBORDER) {
            borderWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME);
            borderHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME);
        } else if (flags & FCF_SIZEBORDER) {
            borderWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
            borderHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
        }
    }
}

void LiteWindow::objectWindowInit() {
    checkNoWindow("LiteWindow::objectWindowInit");
    // No window exists yet, so this only records the parent that windowInit then reads.
    setParent(HWND_OBJECT);
    windowInit("", 0, 0, nullptr, 0);
}

void LiteWindow::destroyWindow() {
    // The window word is left alone: the window is gone with it.
    if (frame != 0 && !WinDestroyWindow(frame))
        reportWindowError(1, "WinDestroyWindow", "LiteWindow::destroyWindow", 0);
    resetHandles();
}
