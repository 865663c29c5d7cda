// ControlWindow: the running server's address. A hidden object window on the main thread
// whose handle is published in SharedInstanceData, so that later invocations, the server
// thread and the input thread can stop the server by posting UM_SERVER_QUIT to it.
#pragma once

#include "toolkit/lite_window.h"

class ControlWindow : public LiteWindow {
  public:
    ControlWindow();
    ~ControlWindow() override;
    MRESULT wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override;
};
