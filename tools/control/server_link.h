// The running server of this desktop, found the way ambidex itself finds it: the control
// window published in the instances' shared area, alive when its process still answers.
// ambidexctl and the settings window both reach the server only through these calls.
#pragma once

#include <string>

#include "host/types.h"

namespace control {

struct RunningServer {
    HWND control = 0;  // 0: no server runs
    int pid = 0;
};

// Joins the desktop's instances; false with the reason in `error` when that is impossible
// (an unsafe runtime directory).
bool joinInstances(std::string& error);
RunningServer runningServer();
// Asks the server to stop and waits until its control window is gone, which it is only
// once the settings are saved. False when it is still there after timeoutMs.
bool stopServer(const RunningServer& server, int timeoutMs);
// The file `start` sends the server's output to.
std::string serverLogFile();

// Starts `ambidex -h` detached (a session of its own, no terminal, its output appended to
// serverLogFile()) and waits up to timeoutMs until it runs. A server that already runs
// counts as started. `message` says what happened, for the user, either way.
struct StartResult {
    bool running = false;
    bool alreadyRunning = false;
    int pid = 0;
    int spawned = 0;  // the child started now, 0 when none was; its parent reaps it
    std::string message;
};
StartResult startServer(int timeoutMs);

}  // namespace control
