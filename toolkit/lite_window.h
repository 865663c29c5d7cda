// LiteWindow is the base of every window object: it creates the host window, binds the
// object to it so that the window's messages reach the object's wndProc, wraps the few host
// window calls the program needs and runs the threads' message loops. Failed host calls are
// reported fatally; no operation returns a failure to its caller.
//
// A window object and its window belong to the thread that created them; only postMsg may be
// called from other threads. Coordinates are pels relative to the parent, origin bottom left.
#pragma once

#include "host/types.h"

class LiteWindow;

// The creation data a dialog window receives with WM_INITDLG. It carries the object's
// address, so it is pointer-sized here rather than six packed bytes.
struct LiteDlgParams {
    USHORT cb = sizeof(LiteDlgParams);
    LiteWindow* object = nullptr;
};

class LiteWindow {
  public:
    LiteWindow();
    virtual ~LiteWindow();
    virtual MRESULT wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) = 0;

    LiteWindow(const LiteWindow&) = delete;
    LiteWindow& operator=(const LiteWindow&) = delete;

    // A standard frame, with a client of clientClass when one is named (registered here),
    // else a frame bound to this object itself.
    void windowInit(PCSZ title, ULONG frameFlags, ULONG frameStyle, PCSZ clientClass,
                    ULONG classStyle);
    // An invisible, client-less frame under the object-window parent.
    void objectWindowInit();
    // Destroys the frame and returns the object to the no-window state.
    void destroyWindow();
    // Registers a class whose procedure is liteWindowProc; true (failure is fatal).
    bool registerClass(PCSZ className, ULONG classStyle);

    BOOL postMsg(ULONG msg, MPARAM mp1, MPARAM mp2);  // any thread
    MRESULT sendMsg(ULONG msg, MPARAM mp1, MPARAM mp2);
    HWND windowFromID(ULONG id);
    void setParent(HWND newParent);  // without a window only records the parent
    void setOwner(HWND newOwner);    // likewise
    void showWindow(BOOL visible);
    void updateWindow();
    void queryWindowSize(LONG& width, LONG& height);
    void setWindowPos(ULONG flags, LONG x, LONG y, LONG width, LONG height,
                      HWND insertBehind = HWND_TOP);
    // Puts the frame's centre at the given share (0..100) of the screen, frame kept on it.
    void setRelativeWindowPos(LONG horizontalPercent, LONG verticalPercent);
    void trackMove();                       // the user drags the frame's outline
    BOOL peekMsg(ULONG first, ULONG last);  // last 0 means first; the message stays queued
    void setKeepOnScreen(BOOL flag) { keepOnScreen = flag; }

    // Dialogs. The two values are accepted for callers that name a dialog resource; the
    // dialog window is made by the host from the title alone.
    ULONG modalDialogRun(ULONG resourceModule, ULONG dialogId, HWND dialogOwner);
    void dialogInit(ULONG resourceModule, ULONG dialogId);
    ULONG processDlg();
    void dismissDlg(ULONG result);

    static SIZEL screenSize();
    static int messageLoop();      // 0 after WM_QUIT
    static ULONG drainMessages();  // WM_QUIT (42) if it met one, else 0; never waits
    static HMODULE moduleHandle(PCSZ moduleName);
    static bool loadString(ULONG id, PSZ buffer, LONG bufferSize, HMODULE module);

    // The procedures the host calls for every window and dialog the toolkit makes.
    static MRESULT liteWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
    static MRESULT liteDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

    HWND frame = 0;
    HWND client = 0;
    HWND hwnd = 0;  // the client if there is one, else the frame
    HWND parent = HWND_DESKTOP;
    HWND owner = 0;
    LONG borderWidth = 0;
    LONG borderHeight = 0;
    BOOL keepOnScreen = 0;

  private:
    void checkNoWindow(PCSZ procedure);
    void resetHandles();
    static MRESULT dispatchToObject(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, PFNWP defProc);
};
