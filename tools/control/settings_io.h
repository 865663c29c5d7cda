// The "Ambidex" section read and changed the way the settings tools do it: one version of
// the file for every read, one atomic change for every write, each value checked against
// its key before anything is written.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "startup/settings/setting_keys.h"

namespace control {

// The stored text of each key (nothing for a key that is not stored), all from one version
// of the file. False when the profile could not be read.
bool readSettings(const std::vector<const SettingKey*>& keys,
                  std::vector<std::optional<std::string>>& values);

// A key and the text to store, as SettingKey::check gave it.
using SettingChange = std::pair<const char*, std::string>;

// Checks "KEY=VALUE": the change to make, or nothing with the reason in `error`.
std::optional<SettingChange> checkAssignment(const std::string& assignment, std::string& error);

// Every change in one atomic write of the profile. False when it could not be written.
bool writeSettings(const std::vector<SettingChange>& changes);

// The section removed and every default written, in one write; other sections are kept.
bool resetSettings();

}  // namespace control
