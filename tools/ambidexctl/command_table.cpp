/*
 * Holds the list of sub-commands and the small helpers they share. The usage text, the completion
 * list and findCommand() all read the one table, so its order is the order shown.
 */
#include "tools/ambidexctl/command.h"

#include <cstdio>

#include "tools/control/server_link.h"

namespace ambidexctl {

// A const object is local to its file by default, so both this declaration and each definition
// need extern to link.
extern const Command statusCommand, getCommand, setCommand, resetCommand, startCommand, stopCommand,
    devicesCommand, setDeviceCommand;

const std::vector<const Command*>& commands() {
    // One line per command, in the order --help lists them.
    static const std::vector<const Command*> table = {
        &statusCommand, &getCommand,  &setCommand,     &resetCommand,
        &startCommand,  &stopCommand, &devicesCommand, &setDeviceCommand,
    };
    return table;
}

// Matches the exact name, with no abbreviations; null when there is none.
const Command* findCommand(const std::string& name) {
    for (const Command* command : commands())
        if (name == command->name)
            return command;
    return nullptr;
}

int usageError(const Command& command, const std::string& message) {
    std::fprintf(stderr, "ambidexctl: %s: %s\n", command.name, message.c_str());
    return kBadUsage;
}

bool joinInstances() {
    std::string error;
    if (control::joinInstances(error))
        return true;
    std::fprintf(stderr, "ambidexctl: %s; cannot find the server\n", error.c_str());
    return false;
}

}  // namespace ambidexctl
