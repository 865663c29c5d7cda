// status: is a server running on this desktop, and what does it use.
#include <cstdio>
#include <optional>
#include <string>

#include "host/host_start.h"
#include "host/profile.h"
#include "host/second_device.h"
#include "startup/settings/server_settings.h"
#include "tools/ambidexctl/command.h"
#include "tools/control/server_link.h"
#include "tools/control/status_text.h"

namespace ambidexctl {
namespace {

int run(const std::vector<std::string>& args);

}  // namespace

extern const Command statusCommand = {
    "status",
    "",
    "whether a server runs on this desktop, and what it uses",
    "Says whether an Ambidex server runs on this desktop and, if so, its process id; then\n"
    "the function and the input source the settings give (a running server uses them), and\n"
    "the second device chosen for this machine (and whether it can be used now) and the\n"
    "pointing stick the kernel shows; last the desktop a server would work on and each\n"
    "action it could not serve there (what a Wayland compositor does not offer).\n"
    "\n"
    "Exit status: 0 a server runs, 3 none runs, 1 the desktop's instances could not be\n"
    "reached.\n",
    run,
};

namespace {

// Prints its report from top to bottom; once the instances are joined, a part that cannot be read
// or found does not stop the parts after it.
int run(const std::vector<std::string>& args) {
    if (!args.empty())
        return usageError(statusCommand, "takes no arguments");
    // Returns before any report line, so a script can tell status 1, instances out of reach, from
    // 3, no server.
    if (!joinInstances())
        return kFailed;
    control::RunningServer server = control::runningServer();
    if (server.control)
        std::printf("ambidex is running (pid %d)\n", server.pid);
    else
        std::printf("ambidex is not running\n");

    // The settings as the server reads them; nothing is written, even on a first run.
    ServerSettings record(false);
    // When the profile cannot be read, the function and source lines are left out and the report
    // goes on.
    if (host::profile::transact(
            HINI_USERPROFILE, [&] { record.load(); }, false)) {
        std::printf("function: %s\n", control::functionText(record.Func));
        std::printf("source: %s%s\n", control::sourceText(record.effectiveSource()).c_str(),
                    record.TwoEnabled ? "" : ", two-handed use is off");
    }
    std::string device = host::configuredSecondDevice();
    // Three outcomes: nothing chosen, chosen and usable, or chosen but refused with a reason. The
    // check gives an empty string for a usable device, and its result stays in scope for the last
    // branch.
    if (device.empty())
        std::printf("second device: none chosen\n");
    else if (std::string why = host::checkSecondDeviceChoice(device); why.empty())
        std::printf("second device: %s (present)\n", device.c_str());
    else
        std::printf("second device: %s (not usable now: %s)\n", device.c_str(), why.c_str());
    if (std::optional<host::PointingStickFound> stick = host::findPointingStick())
        std::printf("pointing stick: %s (%s)\n",
                    stick->name.empty() ? "unnamed" : stick->name.c_str(), stick->folder.c_str());
    else
        std::printf("pointing stick: none found\n");
    const std::vector<std::string> desktop = host::describeDesktop();
    // The first entry describes the desktop and the later ones are actions it lacks. front()
    // relies on the list having at least one entry.
    std::printf("desktop: %s\n", desktop.front().c_str());
    for (size_t i = 1; i < desktop.size(); ++i)
        std::printf("  not available: %s\n", desktop[i].c_str());
    // Only the server looked up at the start decides the status; a missing device or an
    // unavailable action leaves it as it is.
    return server.control ? kOk : kNotRunning;
}

}  // namespace
}  // namespace ambidexctl
