// stop: the running server stopped, its settings saved.
#include <cstdio>

#include "tools/ambidexctl/command.h"
#include "tools/control/server_link.h"

namespace ambidexctl {
namespace {

// The server pauses a second before it saves; a slow machine gets more.
constexpr int kStopTimeoutMs = 10000;

// Declared ahead because the table below stores its address, while its body needs the finished
// table for usageError.
int run(const std::vector<std::string>& args);

}  // namespace

// A const object at namespace scope has internal linkage by default; extern makes this one
// reachable from other source files.
extern const Command stopCommand = {
    "stop",
    "",
    "stop the running server and wait until it has saved its settings",
    "Asks the server of this desktop to stop, as `ambidex -q` does, and waits (up to ten\n"
    "seconds) until it has saved its settings and gone. Without a running server it says\n"
    "so and succeeds.\n"
    "\n"
    "Exit status: 0 the server stopped or none ran, 1 it did not stop in time or the\n"
    "desktop's instances could not be reached.\n",
    run,
};

namespace {

int run(const std::vector<std::string>& args) {
    if (!args.empty())
        return usageError(stopCommand, "takes no arguments");
    // Joined before the lookup, because runningServer reads the area the instances share.
    if (!joinInstances())
        return kFailed;
    control::RunningServer server = control::runningServer();
    // A zero handle means there is nothing to stop, which counts as success and exits with kOk.
    if (!server.control) {
        std::printf("ambidex is not running\n");
        return kOk;
    }
    // `server` is a copy taken before the stop, so its pid can still be printed once the process
    // has gone.
    if (!control::stopServer(server, kStopTimeoutMs)) {
        std::fprintf(stderr, "ambidexctl: stop: the server (pid %d) did not stop\n", server.pid);
        return kFailed;
    }
    std::printf("ambidex stopped (pid %d)\n", server.pid);
    return kOk;
}

}  // namespace
}  // namespace ambidexctl
