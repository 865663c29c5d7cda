// MoverWindow: in the move function, button 1 of the second device picks up the top-level
// window under the ordinary mouse pointer, and from then on the second pointer's absolute
// position is that window's lower-left corner. With MoveRaise set the window also comes to
// the front. It answers with short tones only. An object window on the server thread.
#pragma once

#include "host/types.h"
#include "toolkit/lite_window.h"

class MoverWindow : public LiteWindow {
  public:
    MoverWindow();
    ~MoverWindow() override;
    MRESULT wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override;

    void grab();

    HWND grabbedWindow;
    LONG screenWidth = 0;
    LONG screenHeight = 0;

  private:
    void moveTo(LONG x, LONG y);
};
