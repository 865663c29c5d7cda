// MoverWindow: in the move function, the second device's button 1 picks up the top-level
// window under the ordinary mouse pointer, and the second pointer's position then becomes
// that window's lower-left corner, followed as the reports of a pass arrive; with MoveRaise the
// window also comes to the front. An object window on the server thread; it answers the user with
// short tones only.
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
    LONG screenWidth;
    LONG screenHeight;

  private:
    void move(HWND hwnd, MPARAM mp2, bool passEnd);

    ULONG lastMoveMs = 0;  // millisecond count of the last move
    bool movedOnce = false;
};
