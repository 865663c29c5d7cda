// devices: the input devices that can serve as the second device.
#include <cstdio>

#include "host/second_device.h"
#include "tools/ambidexctl/command.h"
#include "tools/control/device_choice.h"

namespace ambidexctl {
namespace {

// Declared ahead because devicesCommand needs its address, while its body names devicesCommand in
// the usage error.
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

int run(const std::vector<std::string>& args) {
    if (!args.empty())
        return usageError(devicesCommand, "takes no arguments");
    std::string chosen = host::configuredSecondDevice();
    auto candidates = host::listSecondDeviceCandidates();
    // An empty list does not end the run: a chosen device that is absent is still reported below,
    // and the status is still 0.
    if (candidates.empty())
        std::printf("no pointing device found\n");
    // Negative when the chosen device is not among the candidates, so no line gets the star. The
    // loop casts its index to int because -1 compared as unsigned would become a huge number.
    int mark = control::chosenIndex(chosen, candidates);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const host::SecondDeviceCandidate& c = candidates[i];
        std::printf("%s %s\n", static_cast<int>(i) == mark ? "*" : " ", c.name.c_str());
        if (!c.byId.empty())
            std::printf("    %s\n", c.byId.c_str());
        if (!c.byPath.empty())
            std::printf("    %s\n", c.byPath.c_str());
        // Reads, for example, "3 buttons, wheel" or "1 button, pointing stick".
        std::printf("    %d button%s%s%s\n", c.buttons, c.buttons == 1 ? "" : "s",
                    c.wheel ? ", wheel" : "", c.stick ? ", pointing stick" : "");
    }
    // Printed only for a choice that matches no candidate; with nothing chosen there is nothing to
    // report.
    if (!chosen.empty() && mark < 0)
        std::printf("chosen: %s (not present now)\n", chosen.c_str());
    return kOk;
}

}  // namespace
}  // namespace ambidexctl
