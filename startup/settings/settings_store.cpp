// Reading the settings from the profile section and writing them back.
#include <cstring>

#include "host/profile.h"
#include "startup/settings/profile_number.h"
#include "startup/settings/server_settings.h"

namespace {

// Stored choices are single letters; the value is the letter's 1-based position.
constexpr const char* SOURCE_LETTERS = "NAB32S";
// A letter's place is its numeric value in the record, so reordering either set changes what
// Source and Func mean to the code that tests them.
constexpr const char* FUNC_LETTERS = "NSMV";

bool is(const TextString& text, const char* expected) {
    return std::strcmp(text.c_str(), expected) == 0;
}

// A stored text that is not found counts as position 1, which is N in both sets. "B" in NAB32S
// gives 3.
BYTE letterPosition(const TextString& letters, const TextString& stored) {
    LONG at = letters.pos(stored, 1);
    return static_cast<BYTE>(at > 0 ? at : 1);
}

// A value outside the set (set by code, never by load) is saved as the first letter.
TextString letterAt(const char* letters, BYTE position) {
    LONG count = static_cast<LONG>(std::strlen(letters));
    return TextString::substr(letters, position >= 1 && position <= count ? position : 1, 1, ' ');
}

TextString decimal(LONG value) {
    TextString text;
    text.putNumber(value, 0, -1, ' ', 10);
    return text;
}

}  // namespace

void ServerSettings::load() {
    TextString sources(SOURCE_LETTERS);
    TextString funcs(FUNC_LETTERS);
    // One buffer serves all the queries below, so each result has to be taken from it before the
    // next call.
    TextString text;

    auto flag = [&](const char* key, const char* defaultText) {
        queryString(key, text, defaultText);
        // Only the exact text "1" means on. For MoveRaise, too, any other stored text means off;
        // its default of "1" applies just when the key is missing.
        return is(text, "1") ? 1u : 0u;
    };
    auto number = [&](const char* key, const char* defaultText) {
        queryString(key, text, defaultText);
        return profileNumber("Ambidex", key, text.c_str(), defaultText);
    };
    // The "?" default tells a stored key from a missing one.
    auto stored = [&](const char* key) {
        queryString(key, text, "?");
        return is(text, "?") ? 0u : 1u;
    };

    // The three stored marks are taken before the first-run save below, so they still say "not
    // stored" after it, until the next load.
    twoEnabledStored = stored("TwoEnabled");
    TwoEnabled = flag("TwoEnabled", "0");

    queryString("Source", text, "N");
    Source = letterPosition(sources, text);
    queryString("Func", text, "N");
    Func = letterPosition(funcs, text);

    LONG scrollSens = number("ScrollSens", "100");
    // Zero and negative numbers fall back to the default as well, and so does text without digits,
    // which reads as 0.
    ScrollSens = scrollSens > 0 ? scrollSens : 100;
    LONG pageSens = number("PageSens", "5");
    PageSens = pageSens > 0 ? pageSens : 5;

    ScrollInv = flag("ScrollInv", "0");
    MagAbove = flag("MagAbove", "0");
    MoveRaise = flag("MoveRaise", "1");

    ptsOnStored = stored("PtsOn");
    PtsOn = flag("PtsOn", "0");
    PtsDrag = flag("PtsDrag", "0");
    PtsPR = flag("PtsPR", "0");
    queryString("PtsLeft", text, "L");
    // Anything but "L" counts as the right button, and the next save then writes it as "R".
    PtsLeft = is(text, "L") ? 1 : 0;

    Speed = number("Speed", "0");

    touchStored = stored("Touch");
    Touch = number("Touch", "0");
    Pace = number("Pace", "7");
    UseVLScroll = number("UseVLScroll", "0");

    // First run: nothing of ours is stored yet, so write every default.
    if (!twoEnabledStored && !ptsOnStored && !touchStored) {
        loadStickTables();
        // The fields just read are what gets written: a Speed of 3 stored without the three marks
        // stays 3, while missing keys receive their defaults.
        save();
    }
    readControlPanel();
}

// Writes key by key; saveKeepingEdits wraps it in a transaction to make it one change. The stick
// tables and the control panel values are not written here.
void ServerSettings::save() {
    auto flag = [](ULONG value) { return value ? "1" : "0"; };
    writeString("TwoEnabled", flag(TwoEnabled));
    writeString("Source", letterAt(SOURCE_LETTERS, Source));
    writeString("Func", letterAt(FUNC_LETTERS, Func));
    writeString("ScrollSens", decimal(ScrollSens));
    writeString("PageSens", decimal(PageSens));
    writeString("ScrollInv", flag(ScrollInv));
    writeString("MagAbove", flag(MagAbove));
    writeString("MoveRaise", flag(MoveRaise));
    writeString("PtsOn", flag(PtsOn));
    writeString("PtsDrag", flag(PtsDrag));
    writeString("PtsPR", flag(PtsPR));
    writeString("PtsLeft", PtsLeft ? "L" : "R");
    writeString("Speed", decimal(Speed));
    writeString("Touch", decimal(Touch));
    writeString("Pace", decimal(Pace));
    writeString("UseVLScroll", decimal(UseVLScroll));
}

void ServerSettings::saveKeepingEdits() {
    if (handle() == 0)
        return;
    host::profile::transact(handle(), [this] {
        // Loading has to come first. If the record holds Speed 0 and the user has since stored 3,
        // load brings in the 3 and save writes it back; the other order would store 0. Values
        // changed only in the record are therefore lost here.
        load();
        save();
    });
}
