/*
 * Reads, checks and writes the "Ambidex" profile section, with each read or write of a set of keys
 * wrapped in one transact call. Text from a user goes through checkAssignment first, and the
 * resulting changes are collected for writeSettings, which does no checking itself.
 */
#include "tools/control/settings_io.h"

#include "host/profile.h"
#include "startup/settings/server_settings.h"

namespace control {
namespace {

std::optional<std::string> storedText(const char* key) {
    ULONG size = 0;
    if (!PrfQueryProfileSize(HINI_USERPROFILE, "Ambidex", key, &size))
        return std::nullopt;
    // One byte more than the reported size leaves room for a terminator; the resize then cuts the
    // text at its first NUL.
    std::string text(size + 1, '\0');
    PrfQueryProfileString(HINI_USERPROFILE, "Ambidex", key, "", text.data(), size + 1);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

}  // namespace

bool readSettings(const std::vector<const SettingKey*>& keys,
                  std::vector<std::optional<std::string>>& values) {
    values.clear();
    return host::profile::transact(
        HINI_USERPROFILE,
        [&] {
            for (const SettingKey* key : keys)
                values.push_back(storedText(key->name));
        },
        false);
}

std::optional<SettingChange> checkAssignment(const std::string& assignment, std::string& error) {
    // Only the first '=' splits, so "A=b=c" gives key "A" and value "b=c".
    std::size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        error = "'" + assignment + "' is not KEY=VALUE";
        return std::nullopt;
    }
    std::string name = assignment.substr(0, eq);
    const SettingKey* key = findSettingKey(name);
    if (!key) {
        error = "unknown key '" + name + "' (ambidexctl get lists them)";
        return std::nullopt;
    }
    // The change holds the key's name as a bare pointer, so the SettingKey's name must outlive it.
    if (auto stored = key->check(assignment.substr(eq + 1), error))
        return SettingChange{key->name, std::move(*stored)};
    return std::nullopt;
}

bool writeSettings(const std::vector<SettingChange>& changes) {
    bool written = true;
    bool done = host::profile::transact(HINI_USERPROFILE, [&] {
        // The write stands before `&& written`, so one failure does not skip the remaining keys
        // but still makes the result false.
        for (const auto& [key, value] : changes)
            written =
                PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", key, value.c_str()) && written;
    });
    return done && written;
}

bool resetSettings() {
    ServerSettings record(false);
    return host::profile::transact(HINI_USERPROFILE, [&] { record.resetToDefaults(); });
}

}  // namespace control
