// get: the settings with their meaning, value and default.
#include <cstdio>
#include <optional>
#include <string>

#include "startup/settings/setting_keys.h"
#include "tools/ambidexctl/command.h"
#include "tools/control/settings_io.h"

namespace ambidexctl {
namespace {

int run(const std::vector<std::string>& args);

}  // namespace

extern const Command getCommand = {
    "get",
    "[--value] [KEY...]",
    "the settings with their meaning, value and default",
    "Shows each KEY (every key when none is given) of the profile section \"Ambidex\" as\n"
    "KEY=VALUE, with its default, what it accepts and what it changes. A key that is not\n"
    "stored shows its default and \"(not stored)\".\n"
    "\n"
    "Options:\n"
    "  --value   only the values, one a line, in the order of the keys given\n"
    "\n"
    "Exit status: 0 success, 2 an unknown key (nothing is shown), 1 the profile could not\n"
    "be read.\n",
    run,
};

namespace {

// Works in two passes: all arguments are sorted into keys and the option first, then the values
// are read and printed. An unknown key therefore returns before any output, even when valid keys
// stand before it.
int run(const std::vector<std::string>& args) {
    bool valuesOnly = false;
    std::vector<const SettingKey*> keys;
    for (const std::string& arg : args) {
        if (arg == "--value") {
            valuesOnly = true;
        } else if (const SettingKey* key = findSettingKey(arg)) {
            keys.push_back(key);
        } else {
            return usageError(getCommand, "unknown key '" + arg + "' (ambidexctl get lists them)");
        }
    }
    // "--value" is not a key, so "get --value" alone also prints every setting. A key given twice
    // is shown twice.
    if (keys.empty())
        for (const SettingKey& key : settingKeys())
            keys.push_back(&key);

    // Filled in the order of keys, so index i means the same setting in both lists; an empty entry
    // is a key that is not stored.
    std::vector<std::optional<std::string>> values;
    // One version of the file for all keys.
    if (!control::readSettings(keys, values))
        return kFailed;

    for (std::size_t i = 0; i < keys.size(); ++i) {
        const SettingKey& key = *keys[i];
        std::string value = values[i].value_or(key.defaultText);
        if (valuesOnly) {
            std::printf("%s\n", value.c_str());
            continue;
        }
        // Tests the entry again, not the text, since a stored value may equal the default and must
        // not be marked as missing.
        std::printf("%s=%s%s\n    default %s; %s\n    %s\n", key.name, value.c_str(),
                    values[i] ? "" : " (not stored)", key.defaultText, key.accepts().c_str(),
                    key.meaning);
    }
    return kOk;
}

}  // namespace
}  // namespace ambidexctl
