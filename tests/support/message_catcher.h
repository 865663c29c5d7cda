// An object window on the calling thread that keeps the device messages it receives, for
// tests of what the input side posts. take() dispatches what is queued and hands it over.
#pragma once

#include <string>
#include <vector>

#include "toolkit/lite_window.h"

namespace testing_support {

class MessageCatcher : public LiteWindow {
  public:
    MessageCatcher();
    MRESULT wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // Dispatches this thread's queued messages and returns what reached this window.
    std::vector<std::string> take();
    bool quitSeen() const { return quit_; }  // take() met a WM_QUIT

    // How take() writes the messages.
    static std::string motion(int dx, int up, LONG x, LONG y);  // UM_DEVICE_MOTION
    static std::string soFar(int dx, int up, LONG x, LONG y);   // UM_DEVICE_MOTION_SO_FAR
    static std::string command(ULONG code);                     // UM_DEVICE_COMMAND
    static std::string serverQuit();                            // UM_SERVER_QUIT

  private:
    std::vector<std::string> seen_;
    bool quit_ = false;
};

}  // namespace testing_support
