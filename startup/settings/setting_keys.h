// The keys of the "Ambidex" section as a user sees them: each one's default, what it
// accepts and what it changes, and the check a value must pass before it is stored. The
// settings tool reads and writes through this table; the server's load and save keep to the
// same keys and defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"

struct SettingKey {
    enum class Kind { Flag, Letter, Number, Table };

    const char* name;
    Kind kind;
    const char* defaultText;
    const char* meaning;
    const char* letters = nullptr;  // Letter: the letters allowed
    LONG min = 0, max = 0;          // Number: the range allowed

    // What the key accepts, for help and error messages: "0 or 1", "one of N S M V", ...
    std::string accepts() const;
    // The text to store for `value`, or nothing (with the reason in `error`) when the value
    // is not one this key accepts.
    std::optional<std::string> check(std::string_view value, std::string& error) const;
};

// Every key, in the order the server saves them, the stick tables last.
const std::vector<SettingKey>& settingKeys();
const SettingKey* findSettingKey(std::string_view name);
