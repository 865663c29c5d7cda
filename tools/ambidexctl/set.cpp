// set: change settings, all of them in one change of the profile.
#include <cstdio>
#include <string>

#include "tools/ambidexctl/command.h"
#include "tools/control/settings_io.h"

namespace ambidexctl {
namespace {

int run(const std::vector<std::string>& args);

}  // namespace

extern const Command setCommand = {
    "set",
    "KEY=VALUE...",
    "change settings, all in one step",
    "Stores each VALUE under its KEY in the profile section \"Ambidex\". Every value is\n"
    "checked first: when one is not what its key accepts (ambidexctl get shows what that\n"
    "is) or a key is unknown, each fault is named and nothing is written. Otherwise all\n"
    "keys change in one atomic write of the profile, which a running server takes up as one\n"
    "reload. Numbers are stored in their plain decimal form, table bytes in upper case.\n"
    "\n"
    "Exit status: 0 success, 2 a bad argument (the profile is untouched), 1 the profile\n"
    "could not be written.\n",
    run,
};

namespace {

// Checks every argument before anything is stored, so one bad value keeps the good ones from being
// written too. With three arguments of which two are wrong, two error lines appear and the profile
// is not touched.
int run(const std::vector<std::string>& args) {
    if (args.empty())
        return usageError(setCommand, "give at least one KEY=VALUE");
    std::vector<control::SettingChange> changes;
    bool bad = false;
    for (const std::string& arg : args) {
        std::string error;
        if (auto change = control::checkAssignment(arg, error))
            changes.push_back(std::move(*change));
        else {
            // Called for its message alone; the status is returned after the loop so that the
            // remaining arguments are checked as well.
            usageError(setCommand, error);
            bad = true;
        }
    }
    if (bad)
        return kBadUsage;
    // All changes go in one call, which keeps them a single change of the profile.
    return control::writeSettings(changes) ? kOk : kFailed;
}

}  // namespace
}  // namespace ambidexctl
