// ScrollCommandWindow: the pointing-device driver's own scroll requests (left, right, up,
// down) become five line scrolls each of the window under the ordinary mouse pointer. An
// object window on the server thread beside whatever function runs; its target cache is
// its own, apart from ScrollWindow's.
#pragma once

#include "host/types.h"
#include "toolkit/lite_window.h"

class ScrollCommandWindow : public LiteWindow {
  public:
    ScrollCommandWindow();
    ~ScrollCommandWindow() override;
    MRESULT wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override;

    HWND findScrollBar(HWND hwnd, BOOL vertical, HWND stopAt);

    HWND desktopWindow;
    HWND horzBar;
    HWND vertBar;
    HWND horzBarOwner = 0;
    HWND vertBarOwner = 0;
    ULONG horzBarId = 0;
    ULONG vertBarId = 0;
    HWND barTarget;

    // Kept for the life of the process.
    static inline POINTL lookupPos{0, 0};
    static inline HWND pointerTarget = 0;

  private:
    void scroll(ULONG code);
};
