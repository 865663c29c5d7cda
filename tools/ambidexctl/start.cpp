// start: the server started in the background, detached from the terminal.
#include <cstdio>

#include "tools/ambidexctl/command.h"
#include "tools/control/server_link.h"

namespace ambidexctl {
namespace {

// Ten seconds, the longest that startServer() is given for the server to come up.
constexpr int kStartTimeoutMs = 10000;

int run(const std::vector<std::string>& args);

}  // namespace

extern const Command startCommand = {
    "start",
    "",
    "start the server in the background",
    "Starts `ambidex -h` in the background, in a session of its own and with no terminal,\n"
    "its output appended to server-DESKTOP.log in the runtime directory (past 1 MiB the log\n"
    "starts again and the older part is kept as server-DESKTOP.log.old), and waits until it\n"
    "runs. When a server already runs on this desktop it says so and starts none.\n"
    "\n"
    "Exit status: 0 a server runs (started now or before), 1 it could not be started or\n"
    "ended at once (its log says why).\n",
    run,
};

namespace {

int run(const std::vector<std::string>& args) {
    if (!args.empty())
        return usageError(startCommand, "takes no arguments");
    // joinInstances() has already printed the reason when it fails, so nothing is added here.
    if (!joinInstances())
        return kFailed;
    // The result tells whether a server runs, not whether this call started it, so a server found
    // running also ends in status 0. message carries the text for both outcomes: standard error
    // gets it on failure, standard output otherwise.
    control::StartResult started = control::startServer(kStartTimeoutMs);
    if (!started.running) {
        std::fprintf(stderr, "ambidexctl: start: %s\n", started.message.c_str());
        return kFailed;
    }
    std::printf("%s\n", started.message.c_str());
    return kOk;
}

}  // namespace
}  // namespace ambidexctl
