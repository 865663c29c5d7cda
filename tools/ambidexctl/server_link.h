// The running server of this desktop, found the way ambidex itself finds it: the control
// window published in the instances' shared area, alive when its process still answers.
#pragma once

#include <string>

#include "host/types.h"

namespace ambidexctl {

struct RunningServer {
    HWND control = 0;  // 0: no server runs
    int pid = 0;
};

// Joins the desktop's instances; false after a line on standard error when that is
// impossible (an unsafe runtime directory).
bool joinInstances();
RunningServer runningServer();
// Asks the server to stop and waits until its control window is gone, which it is only
// once the settings are saved. False when it is still there after timeoutMs.
bool stopServer(const RunningServer& server, int timeoutMs);
// The file `start` sends the server's output to.
std::string serverLogFile();

}  // namespace ambidexctl
