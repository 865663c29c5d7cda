// devices: the input devices that can serve as the second device.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "host/second_device.h"
#include "tools/ambidexctl/command.h"

namespace ambidexctl {
namespace {

int run(const std::vector<std::string>& args);

}  // namespace

extern const Command devicesCommand = {
    "devices",
    "",
    "the input devices that can serve as the second device",
    "Lists the pointing devices and pointing sticks present now, in the kernel's order: each\n"
    "one's name and the paths set-device accepts for it (a /dev/input/by-id/... or\n"
    "/dev/input/by-path/... path, or name:TEXT), its buttons and whether it has a wheel or\n"
    "is a stick. The one chosen now is marked with \"*\". Listing needs no permission to\n"
    "read the devices.\n"
    "\n"
    "Exit status: 0 success, 2 a bad argument.\n",
    run,
};

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The candidate the choice names, or -1: a path by the node it leads to (any of a device's
// links then marks it), a name as the server resolves it (the whole name, letter case
// ignored, or else the one name that contains it).
int chosenIndex(const std::string& choice, const std::vector<host::SecondDeviceCandidate>& list) {
    if (choice.empty())
        return -1;
    if (choice.starts_with("name:")) {
        std::string wanted = lower(choice.substr(5));
        int partial = -1, partials = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string name = lower(list[i].name);
            if (name == wanted)
                return static_cast<int>(i);
            if (!wanted.empty() && name.find(wanted) != std::string::npos)
                partial = static_cast<int>(i), ++partials;
        }
        return partials == 1 ? partial : -1;
    }
    std::error_code ec;
    auto target = std::filesystem::canonical(choice, ec);
    if (ec)
        return -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        for (const std::string* link : {&list[i].byId, &list[i].byPath})
            if (!link->empty() && std::filesystem::canonical(*link, ec) == target && !ec)
                return static_cast<int>(i);
    return -1;
}

int run(const std::vector<std::string>& args) {
    if (!args.empty())
        return usageError(devicesCommand, "takes no arguments");
    std::string chosen = host::configuredSecondDevice();
    auto candidates = host::listSecondDeviceCandidates();
    if (candidates.empty())
        std::printf("no pointing device found\n");
    int mark = chosenIndex(chosen, candidates);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const host::SecondDeviceCandidate& c = candidates[i];
        std::printf("%s %s\n", static_cast<int>(i) == mark ? "*" : " ", c.name.c_str());
        if (!c.byId.empty())
            std::printf("    %s\n", c.byId.c_str());
        if (!c.byPath.empty())
            std::printf("    %s\n", c.byPath.c_str());
        std::printf("    %d button%s%s%s\n", c.buttons, c.buttons == 1 ? "" : "s",
                    c.wheel ? ", wheel" : "", c.stick ? ", pointing stick" : "");
    }
    if (!chosen.empty() && mark < 0)
        std::printf("chosen: %s (not present now)\n", chosen.c_str());
    return kOk;
}

}  // namespace
}  // namespace ambidexctl
