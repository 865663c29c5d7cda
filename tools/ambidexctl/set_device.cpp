// set-device: the second device chosen for this machine.
#include <cstdio>

#include "host/second_device.h"
#include "tools/ambidexctl/command.h"

namespace ambidexctl {
namespace {

int run(const std::vector<std::string>& args);

}  // namespace

extern const Command setDeviceCommand = {
    "set-device",
    "PATH|name:TEXT",
    "choose the second device for this machine",
    "Stores the second device in the profile section \"AmbidexHost\", key \"SecondDevice\":\n"
    "a /dev/input/by-id/... or /dev/input/by-path/... path of a device present now, or\n"
    "name:TEXT naming exactly one device present now (ambidexctl devices lists them). Event\n"
    "numbers (/dev/input/eventN) are refused: they change from boot to boot. So is a device\n"
    "that is no pointing device or stick, such as a keyboard, which the server would take\n"
    "from the desktop. The choice is the machine's, so ambidex -i leaves it. A running\n"
    "server chooses its device when it starts: restart it (ambidexctl stop, ambidexctl\n"
    "start) to use the new one.\n"
    "\n"
    "Exit status: 0 stored, 2 refused (the reason is given, the profile is untouched), 1 the\n"
    "profile could not be written.\n",
    run,
};

namespace {

// Runs in two stages with different exit statuses: the choice is checked first, then stored.
int run(const std::vector<std::string>& args) {
    // A name with blanks has to be quoted in the shell; unquoted it arrives as several arguments
    // and is refused here.
    if (args.size() != 1)
        return usageError(setDeviceCommand, "give one PATH or name:TEXT");
    // A refused choice is the caller's to mend (2); a profile that cannot be written is not.
    std::string refused = host::checkSecondDeviceChoice(args[0]);
    // An empty string means the choice is accepted; otherwise it is the reason, printed after the
    // command's name with status 2.
    if (!refused.empty())
        return usageError(setDeviceCommand, refused);
    std::string error;
    if (!host::storeSecondDevice(args[0], error)) {
        // Printed here in the same form as usageError() uses, because that function would return 2
        // and a failed write must give 1.
        std::fprintf(stderr, "ambidexctl: %s: %s\n", setDeviceCommand.name, error.c_str());
        return kFailed;
    }
    return kOk;
}

}  // namespace
}  // namespace ambidexctl
