// set: change settings, all of them in one change of the profile.
#include <cstdio>
#include <string>
#include <utility>

#include "host/profile.h"
#include "startup/settings/setting_keys.h"
#include "tools/ambidexctl/command.h"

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

int run(const std::vector<std::string>& args) {
    if (args.empty())
        return usageError(setCommand, "give at least one KEY=VALUE");
    std::vector<std::pair<const char*, std::string>> changes;
    bool bad = false;
    for (const std::string& arg : args) {
        std::size_t eq = arg.find('=');
        if (eq == std::string::npos) {
            usageError(setCommand, "'" + arg + "' is not KEY=VALUE");
            bad = true;
            continue;
        }
        std::string name = arg.substr(0, eq);
        const SettingKey* key = findSettingKey(name);
        if (!key) {
            usageError(setCommand, "unknown key '" + name + "' (ambidexctl get lists them)");
            bad = true;
            continue;
        }
        std::string error;
        if (auto stored = key->check(arg.substr(eq + 1), error))
            changes.emplace_back(key->name, std::move(*stored));
        else {
            usageError(setCommand, error);
            bad = true;
        }
    }
    if (bad)
        return kBadUsage;

    bool written = true;
    bool done = host::profile::transact(HINI_USERPROFILE, [&] {
        for (const auto& [key, value] : changes)
            written =
                PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", key, value.c_str()) && written;
    });
    return done && written ? kOk : kFailed;
}

}  // namespace
}  // namespace ambidexctl
