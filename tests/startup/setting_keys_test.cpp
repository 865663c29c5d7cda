/*
 * Checks the table of setting keys against the record that reads and writes them. The first test
 * lets a record do a first run on an empty profile and compares the stored texts with the table's
 * defaults. The second feeds values to each key's check, which returns the text to store or, on
 * refusal, nothing and an error message.
 */
#include "startup/settings/setting_keys.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "host/profile.h"
#include "startup/settings/server_settings.h"
#include "tests/support/temp_dir.h"

namespace {

// The table and the record agree: a first run writes each key with the table's default, and
// a default passes its own key's check unchanged.
TEST(SettingKeys, DefaultsAreWhatAFirstRunWritesAndPassTheirOwnCheck) {
    testing_support::TempDir dir;
    setenv("AMBIDEX_PROFILE", dir.file("user.ini").c_str(), 1);
    // Loading in the constructor is what writes the defaults, so the record must be built after
    // the profile path is set.
    ServerSettings record(true);

    for (const SettingKey& key : settingKeys()) {
        char text[256] = {};
        PrfQueryProfileString(HINI_USERPROFILE, "Ambidex", key.name, "<missing>", text,
                              sizeof text);
        EXPECT_STREQ(text, key.defaultText) << key.name;
        std::string error;
        EXPECT_EQ(key.check(key.defaultText, error).value_or("<refused>"), key.defaultText)
            << key.name << ": " << error;
    }
    // The lookup returns the table's own entry, not a copy, and the case of the name matters.
    EXPECT_EQ(findSettingKey("Func"), &settingKeys()[2]);
    EXPECT_EQ(findSettingKey("func"), nullptr);
    unsetenv("AMBIDEX_PROFILE");
}

// Accepted numbers lose a plus sign and leading zeros: "+007" is stored as "7".
TEST(SettingKeys, ValuesAreStoredInTheFormTheServerReads) {
    struct Case {
        const char* key;
        const char* value;
        const char* stored;  // null: refused
    } cases[] = {
        {"Pace", "+007", "7"},
        {"Pace", "0", "0"},
        {"Pace", "-0", "0"},
        {"Pace", "++7", nullptr},
        {"Pace", " 7", nullptr},
        {"Speed", "-1", "-1"},
        {"UseVLScroll", "-2147483648", "-2147483648"},
        {"UseVLScroll", "2147483647", "2147483647"},
        {"UseVLScroll", "-2147483649", nullptr},
        {"ScrollSens", "1", "1"},
        {"NS_JKCUR", " 5f\t69  af ", "5F 69 AF"},
        {"NS_JKCUR", "5", nullptr},
        {"NS_JKCUR", "5F,69", nullptr},
        {"Source", "3", "3"},
        {"Source", "", nullptr},
        {"PtsLeft", "R", "R"},
        {"MagAbove", "1", "1"},
        {"MagAbove", "01", nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        // The lookup result is used directly, so each case must name a key that is in the table.
        auto stored = findSettingKey(c.key)->check(c.value, error);
        if (c.stored) {
            EXPECT_EQ(stored.value_or("<refused>"), c.stored) << c.key << "=" << c.value;
        } else {
            EXPECT_FALSE(stored) << c.key << "=" << c.value;
            EXPECT_EQ(error.find(std::string(c.key) + " accepts "), 0u) << error;
        }
    }
}

}  // namespace
