/*
 * Turns the AMBIDEX_ environment variables into one process-wide configuration, built at the first
 * hostConfig() call and kept until setHostConfig() replaces it. The side settings are read before
 * AMBIDEX_HOST, because each accepted form of that variable returns at once.
 */
#include "host/host_config.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace host {
namespace {

std::mutex configLock;
std::optional<HostConfig> current;

HostConfig fromEnvironment() {
    HostConfig config;
    if (const char* objects = std::getenv("AMBIDEX_SHELL_OBJECTS"))
        config.shellObjects = objects;
    if (const char* run = std::getenv("AMBIDEX_SHELL_RUN"))
        config.runShellObjects = std::string_view(run) == "1";
    if (const char* device = std::getenv("AMBIDEX_SECOND_DEVICE"))
        config.secondDevice = device;
    // An empty root counts as unset and leaves the default path, while an empty second device
    // above is stored as it is.
    if (const char* root = std::getenv("AMBIDEX_INPUT_ROOT"); root && *root)
        config.inputRoot = root;
    if (const char* root = std::getenv("AMBIDEX_SYSFS_ROOT"); root && *root)
        config.sysfsRoot = root;
    const char* value = std::getenv("AMBIDEX_HOST");
    std::string_view text = value ? value : "";
    if (text.empty()) {
        // The server's start-up decides (host/host_start.h); library users stay simulated.
        config.byDisplay = true;
        return config;
    }
    if (text == "sim")
        return config;
    if (text.starts_with("sim:")) {
        config.scenarioFile = std::string(text.substr(4));
        return config;
    }
    if (text.starts_with("x11:")) {
        config.simulated = false;
        config.x11 = true;
        config.scenarioFile = std::string(text.substr(4));
        return config;
    }
    // The prefix is 8 characters long, so "wayland:a.json" leaves "a.json" as the scenario.
    if (text.starts_with("wayland:")) {
        config.simulated = false;
        config.wayland = true;
        config.scenarioFile = std::string(text.substr(8));
        return config;
    }
    if (text == "wayland") {
        config.simulated = false;
        config.wayland = true;
        return config;
    }
    if (text == "x11") {
        config.simulated = false;
        config.x11 = true;
        return config;
    }
    // Unlike the unset case, simulated is off even before start-up has chosen a desktop.
    if (text == "real") {
        // The real host on whichever desktop the session has: start-up chooses, as unset.
        config.simulated = false;
        config.byDisplay = true;
        return config;
    }
    // Matching is exact, so "X11" ends here too; the side settings read above are kept.
    std::fprintf(stderr,
                 "Ambidex: AMBIDEX_HOST=%s is not sim, sim:FILE, x11, x11:FILE, wayland, "
                 "wayland:FILE or real; using sim\n",
                 value);
    return config;
}

}  // namespace

// The reference is to the stored object itself, so a later setHostConfig() shows through it.
const HostConfig& hostConfig() {
    std::lock_guard guard(configLock);
    if (!current)
        current = fromEnvironment();
    return *current;
}

// Called before the first hostConfig(), this keeps the environment from being read at all.
void setHostConfig(HostConfig config) {
    std::lock_guard guard(configLock);
    current = std::move(config);
}

}  // namespace host
