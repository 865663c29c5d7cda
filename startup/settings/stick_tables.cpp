// The pointing stick's seven byte tables, stored as blank-separated two-digit hex bytes.
#include <cctype>
#include <string_view>

#include "startup/settings/server_settings.h"

namespace {

struct TableKey {
    const char* key;
    const char* firstRunText;
};

// The order fixes the table numbers that stickTableValue() takes: NS_THR is table 2.
constexpr TableKey TABLE_KEYS[7] = {
    {"NS_VALUE6", "19 2F 4F 72 9E"},
    {"NS_SNSTVTY", "80 90 A0 B0 C0 CF DF EF FF"},
    {"NS_THR", "0B 0B 0A 0A 09 08 08 07 07"},
    {"NS_UTHR", "0B 0B 0A 0A 09 08 08 07 07"},
    {"NS_MINDRAG", "20 1A 13 0E 0A 08 07 06 05"},
    {"NS_ZTC", "20 26 2C 32 38 40 46 4C 52"},
    {"NS_JKCUR", "5F 69 73 7D 87 91 9B A5 AF"},
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    // tolower() is undefined for negative values other than EOF, so the cast to unsigned char must
    // stay.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// At most two hex digits from the start of the word; a word that does not begin with one
// gives 0.
BYTE wordValue(const char* word) {
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        // The blank or null after a one-digit word ends the loop before anything past it is read:
        // "B" gives 11, "2F" gives 2 * 16 + 15 = 47.
        int digit = hexDigit(word[i]);
        if (digit < 0)
            break;
        value = value * 16 + digit;
    }
    return static_cast<BYTE>(value);
}

}  // namespace

void ServerSettings::loadStickTables() {
    stickTables.reset();

    TextString text;
    // One key stands for all seven: if NS_JKCUR yields the fallback "?", the first-run texts
    // replace whatever the other six hold.
    queryString("NS_JKCUR", text, "?");
    if (std::string_view(text.c_str()) == "?") {
        asOneChange([this] {
            for (const TableKey& t : TABLE_KEYS)
                writeString(t.key, t.firstRunText);
        });
    }

    // Filled aside and moved in at the end; until then stickTableValue() finds no tables and gives
    // 0.
    auto tables = std::make_unique<std::array<std::vector<BYTE>, 7>>();
    for (int n = 0; n < 7; ++n) {
        queryString(TABLE_KEYS[n].key, text, "0");
        LONG count = text.words();
        std::vector<BYTE>& table = (*tables)[n];
        table.resize(count);
        LONG at = text.wordStart(1);
        for (LONG w = 0; w < count; ++w, at = text.wordIndex(at, 2))
            table[w] = wordValue(text.position(at));
    }
    stickTables = std::move(tables);
}

BYTE ServerSettings::stickTableValue(int table, LONG index) const {
    if (!stickTables || table < 0 || table >= 7 || index < 0)
        return 0;
    const std::vector<BYTE>& bytes = (*stickTables)[table];
    // With its first-run text table 0 holds five bytes, so index 5 gives 0.
    return static_cast<std::size_t>(index) < bytes.size() ? bytes[index] : 0;
}
