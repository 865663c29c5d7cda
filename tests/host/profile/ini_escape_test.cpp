#include "host/profile/ini_escape.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What a person may type into the file by hand reads as they meant it, and what is not one
// of our escapes stays as it stands.
TEST(IniEscape, HandWrittenTextReadsLeniently) {
    struct Case {
        const char* label;
        std::string written;
        std::string stored;  // without the terminating NUL
    };
    const std::vector<Case> cases = {
        {"blanks around the value", "  spaced out \t", "spaced out"},
        {"escaped blanks stay", "\\s x \\s", "  x  "},
        {"unknown escape", "a\\qb", "a\\qb"},
        {"short hex escape", "\\x4", "\\x4"},
        {"hex escape of a high byte", "\\xe9", "\xe9"},
        {"lone backslash at the end", "end\\", "end\\"},
        {"bad binary form is text", "\\hZZ", "\\hZZ"},
        {"odd binary form is text", "\\h123", "\\h123"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::ini::decodeValue(c.written), c.stored + '\0') << c.label;
}

TEST(IniEscape, BinaryFormKeepsTheExactBytes) {
    EXPECT_EQ(host::ini::encodeValue(std::string("\x00\xff", 2)), "\\h00FF");
    EXPECT_EQ(host::ini::decodeValue("\\h00ff"), std::string("\x00\xff", 2));
    EXPECT_EQ(host::ini::decodeValue("\\h"), "");
    EXPECT_EQ(host::ini::encodeValue(std::string("\0", 1)), "");
}

}  // namespace
