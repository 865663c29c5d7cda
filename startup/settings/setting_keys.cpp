/*
 * Describes the keys of the settings section in one constant table and checks values against it. A
 * caller finds a key by name or walks the list, then passes the user's text to check, which
 * returns the form to store or fills the error with a message built from accepts. Numbers and
 * stick tables are normalised on the way, so the stored text can differ from the one given. The
 * table never changes after static initialisation, so pointers and references into it stay good
 * while the program runs.
 */
#include "startup/settings/setting_keys.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace {

using Kind = SettingKey::Kind;
// Besides being the type's limits, these two tell rangeText that a side is open and needs no
// number in the message.
constexpr LONG LONG_LOWEST = std::numeric_limits<LONG>::min();
constexpr LONG LONG_HIGHEST = std::numeric_limits<LONG>::max();

// The initialisers follow the member order of SettingKey, so a Number passes nullptr for the
// letters to reach its range. A Letter must give its letters, because accepts and check read them
// without a null test. ServerSettings::load and save repeat the defaults and letter sets, so a
// change here has to be made there as well.
const std::vector<SettingKey> kKeys = {
    {"TwoEnabled", Kind::Flag, "0",
     "two-handed use: the second device is read as a source of its own"},
    {"Source", Kind::Letter, "N",
     "the second device: N the pointing-device driver as it is, A B 3 2 one of its "
     "second-device modes, S the serial mouse (with TwoEnabled)",
     "NAB32S"},
    {"Func", Kind::Letter, "N",
     "what the second device does: N or S scroll, M the magnifier lens, V move windows", "NSMV"},
    {"ScrollSens", Kind::Number, "100", "scroll sensitivity (kept for other programs)", nullptr, 1,
     LONG_HIGHEST},
    {"PageSens", Kind::Number, "5", "page sensitivity (kept for other programs)", nullptr, 1,
     LONG_HIGHEST},
    {"ScrollInv", Kind::Flag, "0", "inverted scrolling: up scrolls down, right scrolls left"},
    {"MagAbove", Kind::Flag, "0", "the lens shows the band of screen just above it"},
    {"MoveRaise", Kind::Flag, "1", "the mover brings the window it moves to the front"},
    {"PtsOn", Kind::Flag, "0", "pointing stick: its extra features and the tuning below"},
    {"PtsDrag", Kind::Flag, "0", "pointing stick (with PtsOn): its drag feature"},
    {"PtsPR", Kind::Flag, "0", "pointing stick (with PtsOn): the release thresholds of NS_UTHR"},
    {"PtsLeft", Kind::Letter, "L",
     "pointing stick (with PtsOn): its press acts as the left (L) or right (R) button", "LR"},
    {"Speed", Kind::Number, "0",
     "pointing-stick speed: an index into NS_VALUE6; -1 picks one from the screen width", nullptr,
     -1, LONG_HIGHEST},
    {"Touch", Kind::Number, "0",
     "pointing-stick sensitivity: an index into NS_SNSTVTY, NS_THR and NS_UTHR", nullptr, 0,
     LONG_HIGHEST},
    {"Pace", Kind::Number, "7",
     "pointing-stick pace: an index into NS_MINDRAG, NS_ZTC and NS_JKCUR", nullptr, 0,
     LONG_HIGHEST},
    {"UseVLScroll", Kind::Number, "0",
     "nonzero: the driver's own scroll requests scroll the window under the mouse pointer", nullptr,
     LONG_LOWEST, LONG_HIGHEST},
    {"NS_VALUE6", Kind::Table, "19 2F 4F 72 9E", "stick table indexed by Speed"},
    {"NS_SNSTVTY", Kind::Table, "80 90 A0 B0 C0 CF DF EF FF", "stick table indexed by Touch"},
    {"NS_THR", Kind::Table, "0B 0B 0A 0A 09 08 08 07 07", "stick table indexed by Touch"},
    {"NS_UTHR", Kind::Table, "0B 0B 0A 0A 09 08 08 07 07",
     "stick table indexed by Touch (with PtsPR)"},
    {"NS_MINDRAG", Kind::Table, "20 1A 13 0E 0A 08 07 06 05", "stick table indexed by Pace"},
    {"NS_ZTC", Kind::Table, "20 26 2C 32 38 40 46 4C 52", "stick table indexed by Pace"},
    {"NS_JKCUR", Kind::Table, "5F 69 73 7D 87 91 9B A5 AF", "stick table indexed by Pace"},
};

// Speed, from -1 with an open top, gives "a whole number from -1 up"; UseVLScroll, open at both
// ends, gives just "a whole number".
std::string rangeText(LONG min, LONG max) {
    if (min == LONG_LOWEST)
        return "a whole number";
    if (max == LONG_HIGHEST)
        return "a whole number from " + std::to_string(min) + " up";
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

// The cast is needed because isxdigit is undefined for negative values, which a plain char may
// hold.
bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string SettingKey::accepts() const {
    switch (kind) {
        case Kind::Flag:
            return "0 or 1";
        case Kind::Letter: {
            std::string text = "one of";
            for (const char* p = letters; *p; ++p)
                text += std::string(" ") + *p;
            return text;
        }
        case Kind::Number:
            return rangeText(min, max);
        case Kind::Table:
            return "two-digit hexadecimal bytes separated by blanks";
    }
    return {};
}

// The error is written only on refusal; an accepted value leaves it as it was.
std::optional<std::string> SettingKey::check(std::string_view value, std::string& error) const {
    auto refuse = [&] {
        error = std::string(name) + " accepts " + accepts() + ", not '" + std::string(value) + "'";
        return std::nullopt;
    };
    switch (kind) {
        case Kind::Flag:
            if (value != "0" && value != "1")
                return refuse();
            return std::string(value);
        case Kind::Letter:
            // The size is tested first, so value[0] is never read from an empty text. Case counts:
            // "n" is refused for Source.
            if (value.size() != 1 ||
                std::string_view(letters).find(value[0]) == std::string_view::npos)
                return refuse();
            return std::string(value);
        case Kind::Number: {
            // Wider than LONG, so that a number just outside the key's range is still parsed and
            // then refused by the comparison with min and max.
            long long number = 0;
            std::string_view digits = value;
            // from_chars takes a minus sign but no plus, so a leading plus is removed first.
            if (digits.starts_with('+'))
                digits.remove_prefix(1);
            auto [end, rc] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            // Comparing end with the end of the text refuses trailing characters: "5x" parses as 5
            // but stops at the x. rc catches a text without digits and a number too large even for
            // long long.
            if (digits.empty() || digits.starts_with('+') || rc != std::errc() ||
                end != digits.data() + digits.size() || number < min || number > max)
                return refuse();
            // Writing the number anew drops a plus sign and leading zeros: "+007" is stored as
            // "7".
            return std::to_string(number);
        }
        case Kind::Table: {
            // Collects the bytes in upper case with one blank between them: " 0b  1a" becomes "0B
            // 1A".
            std::string stored;
            std::size_t i = 0;
            while (i < value.size()) {
                if (value[i] == ' ' || value[i] == '\t') {
                    ++i;
                    continue;
                }
                // Exactly two digits must stand before a blank or the end: "0B 1" lacks a digit,
                // and "0B1A" has no blank after the first byte. The length test comes first, so
                // nothing is read past the end.
                if (i + 1 >= value.size() || !isHex(value[i]) || !isHex(value[i + 1]) ||
                    (i + 2 < value.size() && value[i + 2] != ' ' && value[i + 2] != '\t'))
                    return refuse();
                if (!stored.empty())
                    stored += ' ';
                stored += static_cast<char>(std::toupper(static_cast<unsigned char>(value[i])));
                stored += static_cast<char>(std::toupper(static_cast<unsigned char>(value[i + 1])));
                i += 2;
            }
            // An empty or all-blank text has no bytes and is refused.
            if (stored.empty())
                return refuse();
            return stored;
        }
    }
    return refuse();
}

const std::vector<SettingKey>& settingKeys() {
    return kKeys;
}

// Names match exactly, case included; an unknown one gives null, which the caller has to test for.
const SettingKey* findSettingKey(std::string_view name) {
    for (const SettingKey& key : kKeys)
        if (name == key.name)
            return &key;
    return nullptr;
}
