/*
 * Checks the TextString calls that cut, join, search, translate and sum text, with positions
 * counted from 1. Many of the editing calls come in two forms: a static one that returns a new
 * object and a member one that changes its own text. Tables pair arguments with the expected text,
 * and cases out of range stand beside the ordinary ones. Where buffers matter, room() is compared
 * too: it counts the terminator and is 0 for an object without a buffer.
 */
#include <string>

#include <gtest/gtest.h>

#include "toolkit/text_string.h"

namespace {

// Runs each case through both forms, which must agree. A length of -1 takes the rest, and a longer
// length than the text is padded: from position 3 of "abcd" with length 5 come "cd" and three
// pads.
TEST(TextStringEdit, Substrings) {
    struct Case {
        const char* source;
        LONG start, length;
        char pad;
        const char* expected;
    } cases[] = {
        {"abcd", 0, 5, '*', ""},  // start below 1: empty
        {"abcd", 3, 5, '*', "cd***"}, {"abcd", 2, 2, '*', "bc"}, {"abcd", 2, -1, '*', "bcd"},
        {"abcd", 5, -1, '*', ""},     {"abcd", 7, 2, '*', "**"},  // wholly beyond the end: all pad
        {"", 1, 3, '-', "---"},
    };
    for (const Case& c : cases) {
        TextString copy = TextString::substr(c.source, c.start, c.length, c.pad);
        EXPECT_STREQ(copy.c_str(), c.expected) << c.source << " " << c.start << "," << c.length;
        TextString inPlace(c.source);
        inPlace.substr(c.start, c.length, c.pad);
        EXPECT_STREQ(inPlace.c_str(), c.expected);
    }
    // Five characters and the terminator: the result gets an exact buffer.
    EXPECT_EQ(TextString::substr("abcd", 3, 5, '*').room(), 6u);

    // "abcd" has 5 bytes of room and the result needs 11, so the old text must stay readable until
    // it has been copied.
    TextString s("abcd");
    s.substr(3, 10, '*');  // grows its own buffer while reading from it
    EXPECT_STREQ(s.c_str(), "cd********");
}

// The start for right is length - count + 1: 3 for two characters of "abcd", but -1 for five of
// "abc", which gives an empty text instead of padding. left starts at 1, so it can pad.
TEST(TextStringEdit, LeftAndRight) {
    EXPECT_STREQ(TextString::left("abc", 5, '.').c_str(), "abc..");
    EXPECT_STREQ(TextString::left("abc", -1, '.').c_str(), "abc");
    EXPECT_STREQ(TextString::right("abcd", 2, '.').c_str(), "cd");
    EXPECT_STREQ(TextString::right("abc", 5, '.').c_str(), "");  // its start falls below 1
    EXPECT_STREQ(TextString::right("abc", 3, '.').c_str(), "abc");
    // Member calls build on each other: "abcdef" becomes "cdef", then "cd".
    TextString s("abcdef");
    s.right(4, ' ');
    s.left(2, ' ');
    EXPECT_STREQ(s.c_str(), "cd");
}

// The argument after is how many characters stay ahead of the source, so 0 inserts at the front.
// With 5 on "abc", two pads fill positions 4 and 5 first. The length cuts or pads the source
// alone: "x" at length 3 goes in as "x--".
TEST(TextStringEdit, Insert) {
    struct Case {
        const char* target;
        const char* source;
        LONG after, length;
        char pad;
        const char* expected;
    } cases[] = {
        {"abc", "xy", 5, -1, '.', "abc..xy"}, {"abc", "xy", 1, -1, '.', "axybc"},
        {"abc", "xy", 0, -1, '.', "xyabc"},   {"abc", "xy", 3, -1, '.', "abcxy"},
        {"abc", "x", 1, 3, '-', "ax--bc"},    {"abc", "wxyz", 1, 2, '.', "awxbc"},
        {"abc", "xy", -1, -1, '.', "abc"},  // nothing before the front
        {"", "xy", 0, -1, '.', "xy"},
    };
    for (const Case& c : cases) {
        TextString s(c.target);
        s.insert(c.source, c.after, c.length, c.pad);
        EXPECT_STREQ(s.c_str(), c.expected) << c.source << " after " << c.after;
    }
    TextString source("abc");
    EXPECT_STREQ(TextString::insert(source, TextString("-"), 2, -1, ' ').c_str(), "ab-c");
    // The result is "a", the whole "abc", then "bc". Moving the tail before the source is saved
    // would corrupt the inserted text.
    source.insert(source, 1, -1, ' ');  // its own text
    EXPECT_STREQ(source.c_str(), "aabcbc");
}

// Position 2 with length 2 removes "bc" and leaves "adef". A start of 0 or past the end changes
// nothing, and a length of -1 or one too long deletes to the end.
TEST(TextStringEdit, DelStr) {
    struct Case {
        LONG n, length;
        const char* expected;
    } cases[] = {
        {2, 10, "a"}, {7, 1, "abcdef"}, {0, 1, "abcdef"}, {2, 2, "adef"},
        {2, -1, "a"}, {6, 1, "abcde"},  {1, 0, "abcdef"}, {3, 4, "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(TextString::delStr("abcdef", c.n, c.length).c_str(), c.expected)
            << c.n << "," << c.length;
    }
    // Deleting from an empty object must not allocate a buffer.
    TextString empty;
    empty.delStr(1, 1);
    EXPECT_EQ(empty.room(), 0u);
}

TEST(TextStringEdit, CaseAndTranslate) {
    TextString source("aBc1");
    EXPECT_STREQ(TextString::upper(source).c_str(), "ABC1");
    EXPECT_STREQ(TextString::lower(source).c_str(), "abc1");
    EXPECT_STREQ(source.c_str(), "aBc1");
    source.upper();
    EXPECT_STREQ(source.c_str(), "ABC1");

    // A character's index in input picks its replacement from output. In the first case c has
    // index 2, past the end of "xy", so it becomes the pad; with a null output each listed
    // character does.
    struct Case {
        const char* output;
        const char* input;
        const char* expected;
    } cases[] = {
        {"xy", "abc", "xy-xy-"},  // input beyond the output maps to the pad
        {"XYZ", "abc", "XYZXYZ"},  {nullptr, "b", "a-ca-c"},
        {"xy", "", "abcabc"},  // no input table: unchanged
        {"xy", nullptr, "abcabc"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(TextString::translate("abcabc", c.output, c.input, '-').c_str(), c.expected);
}

// posChar gives a position, or 0 for no match or an outside start; the terminator never counts as
// a match. spanIn finds the first character in the set and spanNotIn the first one outside it, and
// both give length + 1, here 8, when there is none.
TEST(TextStringEdit, CharacterSearches) {
    TextString s("abcxabc");
    EXPECT_EQ(s.posChar('c', 1), 3);
    EXPECT_EQ(s.posChar('c', 4), 7);
    EXPECT_EQ(s.posChar('c', 0), 0);
    EXPECT_EQ(s.posChar('q', 1), 0);
    EXPECT_EQ(s.posChar('\0', 1), 0);

    EXPECT_EQ(s.spanIn("xyz", 1), 4);
    EXPECT_EQ(s.spanIn("qr", 1), 8);  // none in the set: length + 1
    EXPECT_EQ(s.spanIn("a", 2), 5);
    EXPECT_EQ(s.spanNotIn("ab", 1), 3);
    EXPECT_EQ(s.spanNotIn("abcx", 1), 8);
    EXPECT_EQ(s.spanNotIn("ab", 0), 8);  // outside start: from the terminator
    EXPECT_EQ(s.spanIn("", 2), 8);
}

TEST(TextStringEdit, WordAndSubWord) {
    TextString s(" one two  three ");
    EXPECT_STREQ(s.word(2, 1).c_str(), "two");
    EXPECT_STREQ(s.word(1, 4).c_str(), "e");  // counted from inside the first word
    EXPECT_STREQ(s.word(4, 1).c_str(), "");
    EXPECT_STREQ(s.word(0, 1).c_str(), "");

    // The end of the last counted word ends the result, so a count of 2 drops the blank after
    // "three", while -1 or too large a count keeps it.
    struct Case {
        LONG n, count;
        const char* expected;
    } cases[] = {
        {2, 2, "two  three"},  // delimiters between the words stay
        {2, -1, "two  three "},
        {2, 5, "two  three "},  // fewer words: to the end
        {1, 1, "one"},
        {4, 1, ""},
        {1, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(s.subWord(c.n, c.count, 1).c_str(), c.expected) << c.n << "," << c.count;
}

// Three copies of two characters need 3 * 2 + 1 = 7 bytes. An empty result owns no buffer.
TEST(TextStringEdit, Copies) {
    TextString three = TextString::copies("ab", 3);
    EXPECT_STREQ(three.c_str(), "ababab");
    EXPECT_EQ(three.room(), 7u);
    EXPECT_EQ(TextString::copies(TextString("x"), 1).room(), 2u);
    EXPECT_EQ(TextString::copies("", 5).room(), 0u);
    EXPECT_EQ(TextString::copies("ab", 0).room(), 0u);
    EXPECT_STREQ(TextString::copies("ab", -2).c_str(), "");
}

// Each pair of bytes forms a word, low byte first, and the folded sum is inverted: "ab" gives
// 0x6261, inverted 0x9D9E. An odd last byte counts as a word with a zero high byte.
TEST(TextStringEdit, ChecksumIsTheInternetChecksumOfLittleEndianWords) {
    EXPECT_EQ(TextString().checksum(), 0xFFFF);
    EXPECT_EQ(TextString("a").checksum(), 0xFF9E);
    EXPECT_EQ(TextString("ab").checksum(), 0x9D9E);   // word 0x6261
    EXPECT_EQ(TextString("abc").checksum(), 0x9D3B);  // 0x6261 + 0x0063

    // 100000 words of 0xFFFF: a 32-bit running sum would lose carries long before the end.
    TextString ones(std::string(200000, '\xFF').c_str());
    // The plain sum is 6553500000, above the 32-bit limit. Folded it is 0xFFFF, whose inverse is
    // 0.
    EXPECT_EQ(ones.checksum(), 0x0000);
}

}  // namespace
