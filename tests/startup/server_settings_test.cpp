/*
 * Checks how the server's settings record reads, defaults and saves its values through the profile
 * calls. A typical test stores texts, builds a record without loading it, calls load(), then looks
 * at three things: the record's fields, the texts now stored, and the writes noted in the event
 * log. The log is shared by the whole process, so a test clears it just before the step whose
 * writes it wants to see. The last two tests set fields or requests directly and need no stored
 * texts.
 */
#include "startup/settings/server_settings.h"

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/event_log.h"
#include "tests/support/temp_dir.h"

namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The order counts as well as the texts: the tests compare it with the order in which load() and
// save() write the keys.
const KeyValues DEFAULT_KEYS = {
    {"TwoEnabled", "0"}, {"Source", "N"},    {"Func", "N"},     {"ScrollSens", "100"},
    {"PageSens", "5"},   {"ScrollInv", "0"}, {"MagAbove", "0"}, {"MoveRaise", "1"},
    {"PtsOn", "0"},      {"PtsDrag", "0"},   {"PtsPR", "0"},    {"PtsLeft", "L"},
    {"Speed", "0"},      {"Touch", "0"},     {"Pace", "7"},     {"UseVLScroll", "0"},
};

// A table's place in this list is its first index in stickTableValue(), and the word's place is
// the second. So (0, 4) is the fifth word of NS_VALUE6, 9E, and (6, 8) is the last word of
// NS_JKCUR, AF.
const KeyValues DEFAULT_TABLES = {
    {"NS_VALUE6", "19 2F 4F 72 9E"},
    {"NS_SNSTVTY", "80 90 A0 B0 C0 CF DF EF FF"},
    {"NS_THR", "0B 0B 0A 0A 09 08 08 07 07"},
    {"NS_UTHR", "0B 0B 0A 0A 09 08 08 07 07"},
    {"NS_MINDRAG", "20 1A 13 0E 0A 08 07 06 05"},
    {"NS_ZTC", "20 26 2C 32 38 40 46 4C 52"},
    {"NS_JKCUR", "5F 69 73 7D 87 91 9B A5 AF"},
};

// Every test gets a profile file of its own; the real user profile is never touched.
class ServerSettingsTest : public testing::Test {
  protected:
    void SetUp() override { setenv("AMBIDEX_PROFILE", dir.file("user.ini").c_str(), 1); }

    // A failed assertion here leaves only this helper, not the calling test, which goes on with
    // the key unset.
    static void store(PCSZ key, PCSZ text, PCSZ app = "Ambidex") {
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, app, key, text)) << key;
    }
    // The default text marks an absent key, so a key stored with an empty text can still be told
    // apart from one that was never written.
    static std::string stored(PCSZ key, PCSZ app = "Ambidex") {
        char text[256] = {};
        PrfQueryProfileString(HINI_USERPROFILE, app, key, "<missing>", text, sizeof text);
        return text;
    }

    // Keys written to the profile since the last clear, in order, for one section.
    static std::vector<std::string> writtenKeys(const std::string& app = "Ambidex") {
        // An event that carries no key is listed as "<section>", so it also upsets an exact
        // comparison with a list of expected keys.
        std::vector<std::string> keys;
        for (const auto& e : host::log::events("profile"))
            if (e.data.value("app", "") == app)
                keys.push_back(e.data.value("key", "<section>"));
        return keys;
    }
    static std::vector<std::string> keysOf(std::initializer_list<const KeyValues*> lists) {
        std::vector<std::string> keys;
        for (const KeyValues* list : lists)
            for (const auto& kv : *list)
                keys.push_back(kv.first);
        return keys;
    }

    testing_support::TempDir dir;
};

// Settings is shared by the whole process, so these values hold only as long as nothing has run
// the entry or changed the record earlier. The last check shows that the profile has not been
// given any first-run default either.
TEST_F(ServerSettingsTest, TheLiveRecordReadsNothingBeforeTheEntry) {
    EXPECT_STREQ(Settings.name(), "Ambidex");
    EXPECT_EQ(Settings.handle(), HINI_USERPROFILE);
    EXPECT_EQ(Settings.stopRequested, 0u);
    EXPECT_EQ(Settings.inputStopRequested, 0u);
    EXPECT_EQ(Settings.controlWindow, 0u);
    EXPECT_EQ(Settings.stickModeSupported, 0u);
    EXPECT_EQ(Settings.stickTables, nullptr);
    EXPECT_EQ(Settings.stickTableValue(0, 0), 0);
    EXPECT_EQ(stored("TwoEnabled"), "<missing>");
}

TEST_F(ServerSettingsTest, FirstRunWritesEveryDefaultAndASecondLoadWritesNothing) {
    ServerSettings s(false);
    // Clearing after the construction means that both the tables and the keys seen below must have
    // been written by load() itself.
    host::log::clear();
    s.load();
    // The seven tables, then the sixteen keys in their saving order; nothing else.
    EXPECT_EQ(writtenKeys(), keysOf({&DEFAULT_TABLES, &DEFAULT_KEYS}));
    EXPECT_TRUE(writtenKeys("VL_ControlPanel").empty());
    for (const auto& [key, text] : DEFAULT_KEYS)
        EXPECT_EQ(stored(key.c_str()), text) << key;
    for (const auto& [key, text] : DEFAULT_TABLES)
        EXPECT_EQ(stored(key.c_str()), text) << key;
    // Letter settings are held as numbers counted from 1: the stored "N" is the first letter of
    // its set and reads as 1.
    EXPECT_EQ(s.Source, 1);
    EXPECT_EQ(s.Func, 1);
    EXPECT_EQ(s.MoveRaise, 1u);
    EXPECT_EQ(s.PtsLeft, 1u);
    EXPECT_EQ(s.Pace, 7);
    EXPECT_EQ(s.stickTableValue(0, 4), 0x9E);
    EXPECT_EQ(s.stickTableValue(6, 8), 0xAF);

    host::log::clear();
    // The profile is now complete, so loading inside the constructor must find every key and leave
    // the event log empty.
    ServerSettings again(true);  // what the entry does: tables, then the settings
    EXPECT_TRUE(host::log::events("profile").empty());
    EXPECT_EQ(again.stickTableValue(1, 8), 0xFF);
    EXPECT_EQ(again.PageSens, 5);
}

// One stored key is enough to stop the first-run writing, for the stick tables as well as the
// other keys. The ...Stored fields tell a value that came from the profile from a default: Touch
// is absent here, so touchStored is 0.
TEST_F(ServerSettingsTest, TwoEnabledAloneIsNotAFirstRun) {
    store("TwoEnabled", "1");
    host::log::clear();
    ServerSettings s(false);
    s.load();
    EXPECT_TRUE(host::log::events("profile").empty());
    EXPECT_EQ(s.twoEnabledStored, 1u);
    EXPECT_EQ(s.ptsOnStored, 0u);
    EXPECT_EQ(s.touchStored, 0u);
    EXPECT_EQ(s.TwoEnabled, 1u);
    EXPECT_EQ(s.ScrollSens, 100);
    EXPECT_EQ(s.MoveRaise, 1u);
    EXPECT_EQ(s.Pace, 7);
    EXPECT_EQ(stored("Source"), "<missing>");  // defaults stay in memory only
}

// These readers give fields of different types one signature, so that a case table can name its
// field with a plain function pointer. The flags are read with load() and converted to int.
int source(const ServerSettings& s) {
    return s.Source;
}
int func(const ServerSettings& s) {
    return s.Func;
}
int scrollSens(const ServerSettings& s) {
    return s.ScrollSens;
}
int pageSens(const ServerSettings& s) {
    return s.PageSens;
}
int speed(const ServerSettings& s) {
    return s.Speed;
}
int pace(const ServerSettings& s) {
    return s.Pace;
}
int touch(const ServerSettings& s) {
    return s.Touch;
}
int ptsLeft(const ServerSettings& s) {
    return static_cast<int>(s.PtsLeft.load());
}
int scrollInv(const ServerSettings& s) {
    return static_cast<int>(s.ScrollInv.load());
}
int moveRaise(const ServerSettings& s) {
    return static_cast<int>(s.MoveRaise.load());
}
int useVLScroll(const ServerSettings& s) {
    return s.UseVLScroll;
}

// Letter settings read as one plus the place where the text begins in the letter set: "AB" gives 2
// and "2S" gives 5, while a text not found there, such as "X", gives 1. Numbers skip leading
// blanks and stop at the first other character, so " 12x" is 12. ScrollSens does not take -5 and
// falls back to 100, but Speed keeps -1.
TEST_F(ServerSettingsTest, StoredTextsReadAsTheirValues) {
    struct Case {
        const char* key;
        const char* text;
        int (*read)(const ServerSettings&);
        int expected;
    } cases[] = {
        {"Source", "3", source, 4},
        {"Source", "a", source, 1},  // letters are case-sensitive
        {"Source", "", source, 1},
        {"Source", "S", source, 6},
        {"Source", "AB", source, 2},  // the whole text found inside the letter set
        {"Source", "2S", source, 5},
        {"Source", "X", source, 1},
        {"Func", "V", func, 4},
        {"Func", "M", func, 3},
        {"Func", "n", func, 1},
        {"ScrollSens", "-5", scrollSens, 100},
        {"ScrollSens", "250", scrollSens, 250},
        {"PageSens", "abc", pageSens, 5},
        {"PageSens", " 12x", pageSens, 12},
        {"Speed", "-1", speed, -1},
        {"PtsLeft", "l", ptsLeft, 0},
        {"PtsLeft", "L", ptsLeft, 1},
        {"ScrollInv", "1", scrollInv, 1},
        {"ScrollInv", "01", scrollInv, 0},  // only the exact text "1" is on
        {"MoveRaise", "0", moveRaise, 0},
        {"UseVLScroll", "2", useVLScroll, 2},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty section. Touch has to be stored before load(), or the
        // section could pass for a first run and the defaults would be written over the case's
        // text.
        ProfileSection("Ambidex").deleteAll();
        store("Touch", "0");  // not a first run
        store(c.key, c.text);
        ServerSettings s(false);
        s.load();
        EXPECT_EQ(c.read(s), c.expected) << c.key << " stored as \"" << c.text << "\"";
    }
}

// The limits are those of a signed 32-bit number: 2147483647 is kept and 2147483648 is refused,
// which leaves the default in the field. The size of the value decides, not the length of the
// text, so 42 behind a long row of zeros is accepted.
TEST_F(ServerSettingsTest, NumbersTooLargeForTheirFieldAreRefusedNotWrapped) {
    struct Case {
        const char* key;
        const char* text;
        int (*read)(const ServerSettings&);
        int expected;
        bool refused;
    } cases[] = {
        {"Speed", "2147483647", speed, 2147483647, false},
        {"Speed", "-2147483648", speed, -2147483647 - 1, false},
        {"Speed", "2147483648", speed, 0, true},
        {"Speed", "4294967297", speed, 0, true},  // wrapped, this was 1
        {"Pace", " -99999999999x", pace, 7, true},
        {"ScrollSens", "4294967396", scrollSens, 100, true},  // wrapped, this was 100 too
        {"Touch", "00000000000000000000042", touch, 42, false},
    };
    for (const Case& c : cases) {
        ProfileSection("Ambidex").deleteAll();
        store("Touch", "0");
        store(c.key, c.text);
        // The capture has to start before load(), which prints the refusal. For ScrollSens the
        // printed line is the only proof, because 4294967396 less 2^32 is 100, the same as the
        // default.
        testing::internal::CaptureStdout();
        ServerSettings s(false);
        s.load();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.read(s), c.expected) << c.key << " stored as \"" << c.text << "\"";
        // The expected line stops before the part that names the value used instead, so one
        // pattern serves settings with different defaults.
        std::string line = std::string("Ambidex: profile Ambidex ") + c.key + "=" + c.text +
                           " is too large for the setting";
        EXPECT_EQ(out.find(line) != std::string::npos, c.refused) << out;
    }
    // The section still holds the last case's Touch, and its 42 is in range, so the control panel
    // value is the only one reported and the whole output can be compared.
    store("MouseScrollingSpeed", "9999999999", "VL_ControlPanel");
    testing::internal::CaptureStdout();
    ServerSettings s(false);
    s.load();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Ambidex: profile VL_ControlPanel MouseScrollingSpeed=9999999999 is too large for "
              "the setting; 0 is used\n");
    EXPECT_EQ(s.MouseScrollingSpeed, 0);
}

// Saving goes from the fields, not from the texts that were loaded, so a text comes back in its
// normal form: "l" is read as 0 and saved as "R", "-5" becomes the default "100", and "MV" is read
// as 3 and saved as "M".
TEST_F(ServerSettingsTest, SaveWritesTheFieldsBackInTheirStoredForm) {
    store("Touch", "4");
    store("Source", "S");
    store("PtsLeft", "l");
    store("ScrollSens", "-5");
    store("Speed", "-1");
    store("Func", "MV");
    ServerSettings s(false);
    s.load();
    EXPECT_EQ(s.Func, 3);
    s.ScrollInv = 7;  // any nonzero flag is saved as "1"
    // The store() calls above are logged as well, so they must be cleared before save() for its
    // own sixteen writes to be compared.
    host::log::clear();
    s.save();
    EXPECT_EQ(writtenKeys(), keysOf({&DEFAULT_KEYS}));  // the section is not cleared first
    EXPECT_EQ(stored("Source"), "S");
    EXPECT_EQ(stored("PtsLeft"), "R");
    EXPECT_EQ(stored("ScrollSens"), "100");
    EXPECT_EQ(stored("Speed"), "-1");
    EXPECT_EQ(stored("Func"), "M");
    EXPECT_EQ(stored("Touch"), "4");
    EXPECT_EQ(stored("ScrollInv"), "1");
    EXPECT_EQ(stored("TwoEnabled"), "0");

    // Letter numbers begin at 1, so 0 is as much outside the set as 9, and both fall back to "N".
    s.Source = 9;  // outside the letter set: saved as its first letter
    s.Func = 0;
    s.save();
    EXPECT_EQ(stored("Source"), "N");
    EXPECT_EQ(stored("Func"), "N");
}

TEST_F(ServerSettingsTest, StickTablesAreReadWordByWord) {
    store("NS_JKCUR", "5F 69");  // present: no first-run texts are written
    store("NS_VALUE6", "9E");
    // A word gives at most two hex digits and ends early at a character that is not one: "1g" is
    // 0x01, "123" is 0x12 and "zz" is 0. Both letter cases are read.
    store("NS_SNSTVTY", "1g 0A ff 123 zz");
    ServerSettings s(false);
    s.loadStickTables();
    EXPECT_EQ(stored("NS_THR"), "<missing>");
    EXPECT_EQ(s.stickTableValue(0, 0), 0x9E);
    EXPECT_EQ(s.stickTableValue(0, 1), 0);  // beyond the one-byte table
    const BYTE expected[] = {0x01, 0x0A, 0xFF, 0x12, 0x00};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.stickTableValue(1, i), expected[i]) << i;
    EXPECT_EQ(s.stickTableValue(2, 0), 0);  // a missing key: one byte 0
    EXPECT_EQ(s.stickTableValue(6, 1), 0x69);
    // An index below zero or past the end gives 0 instead of reaching outside the table, and so
    // does table 7, since the tables are numbered 0 to 6.
    EXPECT_EQ(s.stickTableValue(6, -1), 0);
    EXPECT_EQ(s.stickTableValue(6, 1000), 0);
    EXPECT_EQ(s.stickTableValue(7, 0), 0);

    // The table grows from one byte to two, so index 1, which gave 0 above, now has a value.
    store("NS_VALUE6", "01 02");
    s.loadStickTables();  // replaced as a whole
    EXPECT_EQ(s.stickTableValue(0, 1), 0x02);
}

// "0x" reads as 0 because the digit before the "x" counts as a number. The Ambidex section is
// empty, so load() writes its defaults there, and the test therefore looks at the other section's
// writes alone.
TEST_F(ServerSettingsTest, ControlPanelValuesAreReadButNeverWritten) {
    store("MouseScrollingSpeed", "3", "VL_ControlPanel");
    store("MouseTabkeys", "0x", "VL_ControlPanel");
    host::log::clear();
    ServerSettings s(false);
    s.load();
    EXPECT_EQ(s.MouseScrollingSpeed, 3);
    EXPECT_EQ(s.MousePagekeys, 1);  // default
    EXPECT_EQ(s.MouseTabkeys, 0);
    s.save();
    EXPECT_TRUE(writtenKeys("VL_ControlPanel").empty());
    // The value must not turn up under the same name in the Ambidex section either.
    EXPECT_EQ(stored("MouseScrollingSpeed"), "<missing>");
}

// Func 1 and Source 6 are the numbers that the stored letters "N" and "S" read as. With two-handed
// use on, a Func other than 1 passes Source through unchanged.
TEST(ServerSettings, EffectiveSource) {
    struct Case {
        ULONG twoEnabled;
        BYTE func, source, expected;
    } cases[] = {
        {0, 2, 3, 1}, {0, 1, 6, 1}, {0, 4, 5, 1},  // two-handed use off: always 1
        {1, 1, 3, 1},                              // scrolling without a source of its own
        {1, 1, 6, 6},                              // ... except the serial mouse
        {1, 2, 3, 3}, {1, 3, 5, 5}, {1, 4, 6, 6},
    };
    ServerSettings s(false);
    for (const Case& c : cases) {
        s.TwoEnabled = c.twoEnabled;
        s.Func = c.func;
        s.Source = c.source;
        EXPECT_EQ(s.effectiveSource(), c.expected)
            << c.twoEnabled << " " << int(c.func) << " " << int(c.source);
    }
}

// Taking the request also clears it, so one request is seen by one caller and the second take
// gives 0.
TEST(ServerSettings, InputStopRequestIsTakenOnce) {
    ServerSettings s(false);
    EXPECT_EQ(s.takeInputStopRequest(), 0u);
    s.requestInputStop();
    EXPECT_EQ(s.takeInputStopRequest(), 1u);
    EXPECT_EQ(s.takeInputStopRequest(), 0u);
}

}  // namespace
