// What other parts of host/ need to know about the window system's own windows. Host code
// only: the program above host/ never includes this.
//
// For the graphics module (WinBeginPaint/WinEndPaint, screen presentation spaces):
//   - isOwnWindow: is this handle one of this process's live windows;
//   - windowRectOnDesktop: its rectangle in desktop coordinates (origin bottom left, y up,
//     exclusive right/top), whether or not it is showing;
//   - isWindowShowing: it and every ancestor up to the desktop are visible (windows under
//     HWND_OBJECT never show);
//   - visibleTopLevelWindows: our showing top-level windows, bottom to top, to compose a
//     screen image;
//   - markValid: painting is done; no WM_PAINT is generated for it until it is invalidated
//     again (WinDefWindowProc does this for WM_PAINT too);
//   - addDestroyListener: called on the destroying thread, after the window's WM_DESTROY,
//     with no host lock held, so a backing store can be dropped.
//
// For the instance module (cross-process posts over a socket), see "Handles" below.
#pragma once

#include <functional>
#include <vector>

#include "host/types.h"

namespace host::win {

bool isOwnWindow(HWND hwnd);
bool windowRectOnDesktop(HWND hwnd, RECTL* rect);
bool isWindowShowing(HWND hwnd);
std::vector<HWND> visibleTopLevelWindows();
void markValid(HWND hwnd);
bool isInvalid(HWND hwnd);

// Returns an id for removeDestroyListener.
int addDestroyListener(std::function<void(HWND)> listener);
void removeDestroyListener(int id);

// Whether WinCancelShutdown was called for the queue.
bool shutdownCancelled(HMQ hmq);

// Posts WM_QUIT to the message queue of the process's first thread: how a desktop that lost
// its display ends the server's message loop, which then saves the settings and exits.
bool postQuitToMainThread();

}  // namespace host::win

namespace host {

// ---- Handles ----
// A window handle is 32 bits: a process tag in bits 31..20 and a serial in bits 19..0 that is
// never reused in the process. Tag 0 belongs to the desktop's foreign windows (and to the
// special handles HWND_DESKTOP, HWND_OBJECT ...); every other tag names one process. The
// default tag is derived from the process id.
constexpr ULONG kProcessTagBits = 12;

// Sets this process's tag (1..4095); refused (false) once a window exists or for tag 0.
bool setProcessTag(ULONG tag);
ULONG processTag();
inline ULONG windowTag(HWND hwnd) {
    return hwnd >> (32 - kProcessTagBits);
}

// Posts and WinIsWindow for a handle of another process go to this handler. Without one
// (the default) they answer FALSE. Installed once, before other threads post.
struct RemoteWindowHandler {
    std::function<BOOL(HWND, ULONG, MPARAM, MPARAM)> post;
    std::function<BOOL(HWND)> isWindow;
};
void setRemoteWindowHandler(RemoteWindowHandler handler);

// Queues a message for one of our windows from any thread (the socket receiver calls this
// for posts from other processes): FALSE unless hwnd is our live window. Wakes its thread.
BOOL deliverPostedMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace host
