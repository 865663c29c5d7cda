#include "toolkit/text_string.h"

#include <sys/resource.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/sanitizer.h"

namespace {

TEST(TextString, EmptyObjectsShareOneTextAndOwnNoBuffer) {
    TextString a;
    TextString b(a);
    TextString none(static_cast<const char*>(nullptr));
    TextString blank("");
    for (const TextString* s : {&a, &b, &none, &blank}) {
        EXPECT_EQ(s->length(), 0);
        EXPECT_EQ(s->room(), 0u);
        EXPECT_EQ(s->c_str(), a.c_str());
    }
    EXPECT_STREQ(a.c_str(), "");
}

TEST(TextString, TextsAndNonEmptyCopiesGetExactBuffers) {
    TextString s("hello");
    TextString copy(s);
    EXPECT_EQ(s.room(), 6u);
    EXPECT_EQ(copy.room(), 6u);
    EXPECT_NE(copy.c_str(), s.c_str());
    EXPECT_STREQ(copy.c_str(), "hello");

    TextString roomy(32, "abc");
    EXPECT_EQ(roomy.room(), 32u);
    EXPECT_STREQ(roomy.c_str(), "abc");
    TextString tight(2, "abcdef");  // the text wins over a smaller room
    EXPECT_EQ(tight.room(), 7u);
    EXPECT_STREQ(tight.c_str(), "abcdef");
}

TEST(TextString, ReserveGrowsFromTheRequestAndKeepsTheText) {
    struct Case {
        ULONG first, second, expected;
    } cases[] = {
        {10, 11, 22},        // exact first buffer, then doubled request
        {1500, 2000, 3000},  // from 2000 on, half again
        {10, 1999, 3998},
        {10, 5, 10},  // enough room already: unchanged
    };
    for (const Case& c : cases) {
        TextString s;
        s.reserve(c.first);
        EXPECT_EQ(s.room(), c.first);
        std::strcpy(s.buffer(1), "keep");
        s.reserve(c.second);
        EXPECT_EQ(s.room(), c.expected) << c.first << " then " << c.second;
        EXPECT_STREQ(s.c_str(), "keep");
    }
}

TEST(TextString, BufferAndAtPointAtPositions) {
    TextString s;
    EXPECT_EQ(s.at(0), s.c_str());
    EXPECT_EQ(s.at(-3), s.c_str());
    EXPECT_EQ(s.room(), 0u);  // at(n <= 0) reserves nothing

    char* p = s.buffer(8);
    EXPECT_EQ(s.room(), 8u);
    EXPECT_EQ(p, s.c_str() + 7);
    EXPECT_EQ(s.buffer(0), s.c_str());
    EXPECT_EQ(s.at(3), s.c_str() + 2);
    std::strcpy(s.buffer(1), "abc");
    EXPECT_EQ(s.length(), 3);
}

TEST(TextString, AssignCopiesAndKeepsTheBufferWhenEmptied) {
    TextString s("abcdef");
    const char* own = s.c_str();
    s.assign(TextString());
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.c_str(), own);
    EXPECT_EQ(s.room(), 7u);

    s = "longer than before";
    EXPECT_STREQ(s.c_str(), "longer than before");
    s.assign(s.position(8));  // a tail of its own text
    EXPECT_STREQ(s.c_str(), "than before");

    TextString moved(std::move(s));
    EXPECT_STREQ(moved.c_str(), "than before");
    TextString target("xyz");
    const char* targetBuffer = target.c_str();
    target = TextString();  // moving an empty object in keeps the buffer
    EXPECT_EQ(target.c_str(), targetBuffer);
    EXPECT_STREQ(target.c_str(), "");
}

TEST(TextString, PositionGivesTheTerminatorOutsideTheText) {
    TextString s("abc");
    const char* t = s.c_str();
    EXPECT_EQ(s.position(1), t);
    EXPECT_EQ(s.position(3), t + 2);
    EXPECT_EQ(s.position(4), t + 3);
    EXPECT_EQ(s.position(0), t + 3);
    EXPECT_EQ(s.position(5), t + 3);
    EXPECT_EQ(s.position(-1), t + 3);
}

TEST(TextString, Overlay) {
    struct Case {
        const char* target;
        const char* source;
        LONG n, length;
        char pad;
        const char* expected;
    } cases[] = {
        {"abc", "xy", 6, -1, '.', "abc..xy"},    // gap padded
        {"abcdef", "XY", 2, -1, '.', "aXYdef"},  // the rest stays
        {"abc", "x", 2, 3, '*', "ax**"},         // padded up to the length
        {"abc", "wxyz", 1, 2, '.', "wxc"},       // cut to the length
        {"abc", "xy", 0, -1, '.', "abc"},        // position 0: nothing
        {"abc", "xy", -2, -1, '.', "abc"},       // no negative positions
        {"abc", "", 2, -1, '.', "abc"},          // length 0: nothing
        {"", "xy", 1, -1, '.', "xy"},
    };
    for (const Case& c : cases) {
        TextString s(c.target);
        s.overlay(c.source, c.n, c.length, c.pad);
        EXPECT_STREQ(s.c_str(), c.expected) << c.target << " <- " << c.source << " at " << c.n;
    }

    TextString source("abc");
    TextString copy = TextString::overlay(source, TextString("xy"), 6, -1, '.');
    EXPECT_STREQ(copy.c_str(), "abc..xy");
    EXPECT_STREQ(source.c_str(), "abc");

    source.overlay(source, 3, -1, '.');  // its own text, read before the buffer grows
    EXPECT_STREQ(source.c_str(), "ababc");
}

TEST(TextString, Pos) {
    TextString s("abcabc");
    struct Case {
        const char* needle;
        LONG start, expected;
    } cases[] = {
        {"bc", 1, 2},  {"bc", 3, 5},  {"bc", 6, 0},
        {"abc", 0, 0}, {"abc", 8, 0}, {"", 3, 3},  // an empty text is found at the start
        {"", 0, 7},  // ... which is the terminator for an outside start
        {"x", 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.pos(c.needle, c.start), c.expected) << c.needle << " from " << c.start;
    EXPECT_EQ(s.pos(TextString("ca"), 1), 3);
}

TEST(TextString, WordsSplitOnBlankTabAndNewlineOnly) {
    TextString s("  one\ttwo\nthree  ");
    EXPECT_EQ(s.words(), 3);
    EXPECT_EQ(s.wordIndex(1, 2), 7);
    EXPECT_EQ(s.wordIndex(1, 1), 3);
    EXPECT_EQ(s.wordIndex(1, 3), 11);
    EXPECT_EQ(s.wordIndex(1, 4), 0);
    EXPECT_EQ(s.wordIndex(8, 1), 8);  // inside a word counts from there
    EXPECT_EQ(s.wordStart(16), 0);    // only delimiters follow
    EXPECT_EQ(s.wordEnd(3), 6);
    EXPECT_EQ(s.wordEnd(11), 16);
    EXPECT_EQ(s.wordEnd(17), 17);
    EXPECT_EQ(s.wordEnd(19), 18);  // outside: the terminator, length + 1
    EXPECT_EQ(s.wordStart(0), 0);

    EXPECT_EQ(TextString("").words(), 0);
    EXPECT_EQ(TextString(" \t\n ").words(), 0);
    EXPECT_EQ(TextString("a\rb").words(), 1);  // carriage return is not a delimiter
    EXPECT_EQ(TextString("x").words(), 1);
}

TEST(TextString, ToNumberReadsLikeAtoiInsideTheRange) {
    struct Case {
        const char* text;
        LONG start, length, expected;
    } cases[] = {
        {" -42x", 1, -1, -42},
        {"12345", 2, 2, 23},
        {"12345", 4, 10, 45},
        {"12345", 1, 0, 0},
        {"12345", 7, -1, 0},
        {"12345", 0, 3, 0},
        {"+7", 1, -1, 7},
        {"abc", 1, -1, 0},
        {"\t 8 9", 1, -1, 8},
        {"- 5", 1, -1, 0},
        {"4294967297", 1, -1, 1},  // no overflow check: wraps
        {"-2147483648", 1, -1, INT_MIN},
    };
    for (const Case& c : cases) {
        TextString s(c.text);
        EXPECT_EQ(s.toNumber(c.start, c.length), c.expected) << c.text;
        EXPECT_STREQ(s.c_str(), c.text);  // read without changing the object
    }
}

TEST(TextString, PutNumber) {
    struct Case {
        const char* before;
        LONG value, position, width;
        char pad;
        int radix;
        const char* expected;
    } cases[] = {
        {"anything", 7, 0, 3, '0', 10, "007"},
        {"anything", 12345, 0, 3, ' ', 10, "123"},  // width cuts to the leading digits
        {"x=", 255, -1, -1, ' ', 16, "x=ff"},
        {"", -1, 0, -1, ' ', 10, "-1"},
        {"", -1, 0, -1, ' ', 16, "ffffffff"},  // other radixes: the 32-bit pattern
        {"", INT_MIN, 0, -1, ' ', 10, "-2147483648"},
        {"", 35, 0, -1, ' ', 36, "z"},
        {"", 5, 0, -1, ' ', 2, "101"},
        {"ab", 5, 6, -1, '*', 10, "ab   5"},  // the gap before the field is blank
        {"abcdef", 5, 2, 3, '0', 10, "a005ef"},
        {"ab", 5, 0, -1, ' ', 1, "ab"},  // no such radix: unchanged
        {"ab", 5, 0, -1, ' ', 37, "ab"},
    };
    for (const Case& c : cases) {
        TextString s(c.before);
        s.putNumber(c.value, c.position, c.width, c.pad, c.radix);
        EXPECT_STREQ(s.c_str(), c.expected) << c.value << " radix " << c.radix;
    }
}

TEST(TextString, StreamsItsText) {
    std::ostringstream out;
    out << TextString("a b") << '|' << TextString();
    EXPECT_EQ(out.str(), "a b|");
}

TEST(TextStringDeathTest, RoomBeyondThirtyTwoBitsEndsTheProcessWithAMessage) {
    EXPECT_EXIT(TextString::copies("abc", INT_MAX),
                testing::ExitedWithCode(kTextStringOutOfMemoryStatus),
                "TextString: out of memory \\(6442450942 bytes requested\\)");
}

// Which sanitizer's allocator this build runs on, if any, and the variable of its options.
#if defined(AMBIDEX_TEST_ASAN)
#define SANITIZER_OPTIONS "ASAN_OPTIONS"
#elif defined(AMBIDEX_TEST_TSAN)
#define SANITIZER_OPTIONS "TSAN_OPTIONS"
#endif

// Makes the allocation itself fail in the child: the address space runs out, or, where a
// sanitizer's allocator reserves address space beyond any limit, its own ceiling on one
// allocation is met.
void reserveWhereAllocationFails() {
#ifndef SANITIZER_OPTIONS
    rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
#endif
    TextString s;
    s.reserve(1u << 30);
}

TEST(TextStringDeathTest, FailedAllocationEndsTheProcessWithAMessage) {
#ifdef SANITIZER_OPTIONS
    // The allocator reads its options when a process starts: the child is a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* given = std::getenv(SANITIZER_OPTIONS);
    std::string options =
        std::string(given ? given : "") + ":allocator_may_return_null=1:max_allocation_size_mb=256";
    setenv(SANITIZER_OPTIONS, options.c_str(), 1);
#endif
    EXPECT_EXIT(reserveWhereAllocationFails(),
                testing::ExitedWithCode(kTextStringOutOfMemoryStatus),
                "TextString: out of memory \\(1073741824 bytes requested\\)");
}

}  // namespace
