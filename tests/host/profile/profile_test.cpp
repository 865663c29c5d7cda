/*
 * Checks the Prf* profile calls against real INI files: what reads return, which bytes a write
 * leaves in the file, and what gets reported or logged. Most tests let TempProfile point the user
 * profile at a temporary file, fill it through the calls or with setText, and then look at the
 * result from two sides, through queryString or queryData and as raw file text. Since the user
 * profile path is looked up at each call, a test can move to another file midway by setting
 * AMBIDEX_PROFILE. Tests that count events clear the event log first, because earlier writes are
 * recorded there too.
 */
#include "host/profile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/event_log.h"
#include "tests/support/temp_profile.h"

namespace {

using testing_support::TempProfile;

// "k0", "k1", ...: appended rather than "k" + std::to_string(i), which g++ 12 at -O3 flags
// with a false -Wrestrict.
std::string numbered(const char* prefix, std::size_t i) {
    std::string key = prefix;
    key += std::to_string(i);
    return key;
}

// Reads a value as text. With the default fallback a missing key comes back as "?", so a test can
// tell it from an empty value; a null fallback for a missing key gives "<nothing>".
std::string queryString(HINI hini, PCSZ app, PCSZ key, PCSZ fallback = "?") {
    char buffer[512];
    ULONG n = PrfQueryProfileString(hini, app, key, fallback, buffer, sizeof buffer);
    // The count includes the terminating NUL, so an empty value returns 1 and 0 means that nothing
    // was put into the buffer.
    return n ? std::string(buffer) : std::string("<nothing>");
}

// The stored bytes through the size and data calls, or nothing for a missing key.
std::optional<std::string> queryData(HINI hini, PCSZ app, PCSZ key) {
    ULONG size = 0;
    if (!PrfQueryProfileSize(hini, app, key, &size))
        return std::nullopt;
    // The filler is neither NUL nor a byte the test values use, so a byte the data call fails to
    // write shows up in the comparison.
    std::string bytes(size, '\x55');
    // The length goes in as the room available and comes out as the bytes copied; it must match
    // what the size call promised.
    ULONG copied = size;
    EXPECT_TRUE(PrfQueryProfileData(hini, app, key, bytes.data(), &copied));
    EXPECT_EQ(copied, size);
    return bytes;
}

struct TextCase {
    const char* label;
    std::string value;
};

// All values are written first and read back afterwards, so a value that spilled out of its line
// would also damage its neighbours. The "newlines" case would open a section [Evil] if its line
// breaks reached the file unescaped, and "looks like an escape" would come back changed if its
// backslashes were not protected.
TEST(Profile, TextValuesRoundTripByteForByte) {
    const std::vector<TextCase> cases = {
        {"plain", "plain value"},
        {"blank in front", " lead"},
        {"blank behind", "trail "},
        {"only blanks", "   "},
        {"equals sign", "a=b=c"},
        {"comment marks", ";semi #hash"},
        {"leading comment mark", "#not a comment"},
        {"brackets", "[Section]"},
        {"backslashes", "C:\\dir\\"},
        {"looks like an escape", "\\n\\x41\\h00"},
        {"tab", "a\tb\t"},
        {"newlines", "line 1\nline 2\r\n[Evil]\nkey=1"},
        {"control bytes", std::string("\x01\x7f\x1b", 3)},
        {"UTF-8", "gr\xc3\xbc\xc3\x9f"},
        {"Latin-1 byte", "caf\xe9"},
    };
    TempProfile profile;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string key = numbered("k", i);
        ASSERT_TRUE(
            PrfWriteProfileString(HINI_USERPROFILE, "App", key.c_str(), cases[i].value.c_str()))
            << cases[i].label;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string key = numbered("k", i);
        EXPECT_EQ(queryString(HINI_USERPROFILE, "App", key.c_str()), cases[i].value)
            << cases[i].label;
        // A value written as a string is stored with its terminating NUL, so the data call returns
        // one byte more than the text: 12 for "plain value".
        EXPECT_EQ(queryData(HINI_USERPROFILE, "App", key.c_str()), cases[i].value + '\0')
            << cases[i].label;
    }

    // One line per value, and plain text stays readable as it is.
    std::string text = profile.text();
    // The 15 values take one line each and the [App] header one more, so 16 line ends are
    // expected, even though one value contains line breaks itself.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(cases.size()) + 1);
    EXPECT_NE(text.find("\nk0=plain value\n"), std::string::npos);
    // A line is split at its first "=", so later ones in the value need no escape.
    EXPECT_NE(text.find("\nk4=a=b=c\n"), std::string::npos);
    EXPECT_NE(text.find("\nk5=;semi #hash\n"), std::string::npos);
    EXPECT_NE(text.find("\nk13=gr\xc3\xbc\xc3\x9f\n"), std::string::npos);
}

// Data keeps its length whether or not it ends in NUL: "abc" must come back as 3 bytes and "x\0"
// as 2. The empty case must come back as a present value of size 0, not as a missing key.
TEST(Profile, BinaryDataRoundTripsWithItsExactSize) {
    const std::vector<std::string> cases = {
        std::string("\0a\0b", 4),       "abc", "", std::string("x\0", 2), std::string("\0", 1),
        std::string("\xff\x00\x80 ", 4)};
    TempProfile profile;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string key = numbered("d", i);
        // data() is not null even for the empty string. That matters, because a null pointer with
        // length 0 deletes the key instead of storing an empty value.
        ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Bin", key.c_str(),
                                        const_cast<char*>(cases[i].data()),
                                        static_cast<ULONG>(cases[i].size())));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string key = numbered("d", i);
        EXPECT_EQ(queryData(HINI_USERPROFILE, "Bin", key.c_str()), cases[i]) << "case " << i;
    }
}

TEST(Profile, MissingKeyAndEmptyValueAreDifferentAnswers) {
    TempProfile profile;
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Empty", ""));

    // Starts at a value the call would not return, so the 1 checked below must have been written
    // by the call: an empty string is stored as its NUL alone.
    ULONG size = 99;
    EXPECT_TRUE(PrfQueryProfileSize(HINI_USERPROFILE, "App", "Empty", &size));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(queryString(HINI_USERPROFILE, "App", "Empty", "default"), "");

    EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, "App", "Missing", &size));
    EXPECT_EQ(queryString(HINI_USERPROFILE, "App", "Missing", "default"), "default");
    // Without a fallback there is nothing to copy, so the call returns 0 and the helper reports
    // "<nothing>".
    EXPECT_EQ(queryString(HINI_USERPROFILE, "App", "Missing", nullptr), "<nothing>");
    char buffer[8];
    size = sizeof buffer;
    EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "App", "Missing", buffer, &size));
    EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, "Nowhere", "Empty", &size));

    // Deleting makes it missing again, through either call.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Empty", nullptr));
    EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, "App", "Empty", &size));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Other", "1"));
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "App", "Other", nullptr, 0));
    EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, "App", "Other", &size));
    // Deleting keys one by one leaves the section header behind, even when no key remains under
    // it.
    EXPECT_EQ(profile.text(), "[App]\n");
}

TEST(Profile, ReadsAreCutToTheCallersBuffer) {
    TempProfile profile;
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Key", "abcdef"));

    char buffer[8] = "zzzzzzz";
    // Room for 4 bytes gives three characters and the NUL, and the count returned is what was
    // copied, not the full length of 7. With no room at all the result is 0.
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "App", "Key", "", buffer, 4), 4u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "App", "Key", "", buffer, 0), 0u);
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "App", "Key", "", buffer, 8), 7u);
    EXPECT_STREQ(buffer, "abcdef");

    // The data call also succeeds when it cuts, but it adds no NUL: the two bytes are "ab", and
    // size reports 2 rather than the 7 stored.
    ULONG size = 2;
    EXPECT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, "App", "Key", buffer, &size));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(std::string(buffer, 2), "ab");
}

// A name is refused when the line it would make reads back as something else. Key "a=b" with value
// "x" would give "a=b=x", which reads as key "a" with value "b=x". Blanks at the ends would be
// dropped, a leading ";" or "#" would make a comment, a leading "[" a header, and a line break
// would split the line.
TEST(Profile, NamesTheFileCannotHoldAreRefused) {
    TempProfile profile;
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Key", "1"));
    const std::string before = profile.text();
    struct Names {
        const char* app;
        const char* key;
    };
    const std::vector<Names> refused = {
        {"App", "a=b"}, {"App", " lead"}, {"App", "trail "},    {"App", "[x"},   {"App", ";c"},
        {"App", "#c"},  {"App", ""},      {"App", "new\nline"}, {"a]b", "Key"},  {"[a", "Key"},
        {"", "Key"},    {" App", "Key"},  {nullptr, "Key"},     {"Cr\r", "Key"},
    };
    for (const Names& n : refused) {
        EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, n.app, n.key, "x"))
            << (n.app ? n.app : "null") << " / " << n.key;
        ULONG size;
        // The size query must fail for these names as well, so a refused write cannot be mistaken
        // for a stored value.
        EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, n.app, n.key, &size));
    }
    // A null key is accepted only together with null data, where it removes the section; with a
    // value there is nothing to store it under.
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "App", nullptr, "x"));
    EXPECT_EQ(profile.text(), before);
}

TEST(Profile, RewritingChangesOnlyWhatWasAsked) {
    TempProfile profile;
    profile.setText(
        "; kept comment\n"
        "[Ambidex]\n"
        "Func = M\n"
        "not a key line\n"
        "Func=S\n"
        "\n"
        "; about the next section\n"
        "[VL_ControlPanel]\r\n"
        "MouseScrollingSpeed=3\r\n"
        "[Ambidex]\n"
        "Speed=4");
    // A hand-edited file reads as written: blanks around "=" and CR LF do not matter, and the
    // first of two copies of a key counts.
    EXPECT_EQ(queryString(HINI_USERPROFILE, "Ambidex", "Func"), "M");
    EXPECT_EQ(queryString(HINI_USERPROFILE, "VL_ControlPanel", "MouseScrollingSpeed"), "3");
    // Speed stands under the second [Ambidex] header, so sections of the same name are searched as
    // one.
    EXPECT_EQ(queryString(HINI_USERPROFILE, "Ambidex", "Speed"), "4");

    // Rewriting Func changes the first copy in place, drops the blanks around its "=", and removes
    // the second copy, so one value is left. Pace is new and lands directly below Func in the
    // first [Ambidex], while Speed is changed where it stands, under the second.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "V"));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Pace", "7"));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Speed", "-1"));
    // A new section goes to the end of the file, set off by a blank line.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "New", "Key", "1"));
    EXPECT_EQ(profile.text(),
              "; kept comment\n"
              "[Ambidex]\n"
              "Func=V\n"
              "Pace=7\n"
              "not a key line\n"
              "\n"
              "; about the next section\n"
              "[VL_ControlPanel]\r\n"
              "MouseScrollingSpeed=3\r\n"
              "[Ambidex]\n"
              "Speed=-1\n"
              "\n"
              "[New]\n"
              "Key=1");  // a file that ended without a line ending still does
}

// Removing a section takes its key lines from both [Ambidex] blocks. The first header stays, along
// with the comment and the unreadable line below it; the second header had nothing but a key under
// it and goes too. Func under [Other] must survive, as the name matches but the section does not.
TEST(Profile, RemovingASectionKeepsEverythingElse) {
    TempProfile profile;
    profile.setText(
        "# preamble\n"
        "[VL_ControlPanel]\n"
        "MousePagekeys=0\n"
        "\n"
        "[Ambidex]\n"
        "; our settings\n"
        "Func=M\n"
        "garbage without equals\n"
        "TwoEnabled=1\n"
        "\n"
        "[Other]\n"
        "Func=keep\n"
        "[Ambidex]\n"
        "Speed=1\n");
    // Clears what earlier writes logged, so that the single event counted below belongs to the
    // removal.
    host::log::clear();
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Ambidex", nullptr, nullptr, 0));
    EXPECT_EQ(profile.text(),
              "# preamble\n"
              "[VL_ControlPanel]\n"
              "MousePagekeys=0\n"
              "\n"
              "[Ambidex]\n"
              "; our settings\n"
              "garbage without equals\n"
              "\n"
              "[Other]\n"
              "Func=keep\n");
    ULONG size;
    EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, "Ambidex", "Func", &size));
    EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, "Ambidex", "Speed", &size));
    EXPECT_EQ(queryString(HINI_USERPROFILE, "Other", "Func"), "keep");

    auto events = host::log::events("profile");
    // Removing three keys at once is logged as one event, with no "key" entry to tell it from the
    // deletion of a single key.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, (nlohmann::json{{"app", "Ambidex"}, {"deleted", true}}));

    // Removing what is not there succeeds and leaves the file alone.
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Ambidex", nullptr, nullptr, 0));
    EXPECT_EQ(queryString(HINI_USERPROFILE, "VL_ControlPanel", "MousePagekeys"), "0");
}

// If a header with a note, inner blanks or junk were not seen as a header, the keys below it would
// count as part of [Ambidex]: Speed would read "9", and writing it would change another section's
// line.
TEST(Profile, EveryBracketLineEndsTheSectionBeforeIt) {
    struct Case {
        const char* header;
        bool namesEditor;  // false: a header no name reaches, kept as it stands
    };
    const Case cases[] = {
        {"[Editor] ; note", true}, {"[ Editor ]", true},     {"  [Editor]\t# note", true},
        {"[Editor];x", true},      {"[Editor] junk", false}, {"[Editor", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        TempProfile profile;
        const std::string theirs = std::string(c.header) + "\nFunc=S\nSpeed=9\n";
        profile.setText("[Ambidex]\nFunc=M\n" + theirs);
        EXPECT_EQ(queryString(HINI_USERPROFILE, "Ambidex", "Func"), "M");
        EXPECT_EQ(queryString(HINI_USERPROFILE, "Ambidex", "Speed"), "?");
        // "[Editor] junk" and "[Editor" end the section before them but give their own keys no
        // reachable name, so Speed is not found there.
        EXPECT_EQ(queryString(HINI_USERPROFILE, "Editor", "Speed"), c.namesEditor ? "9" : "?");

        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "V"));
        // Speed is new to [Ambidex], so it must be added above the next header and must leave the
        // Speed=9 below that header alone. Deleting Pace, which does not exist, succeeds and
        // changes nothing.
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Speed", "1"));
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Pace", nullptr));
        EXPECT_EQ(profile.text(), "[Ambidex]\nFunc=V\nSpeed=1\n" + theirs);
    }
}

TEST(Profile, ClearingOurSectionKeepsItsCommentsAndTheFilesLineEndings) {
    TempProfile profile;
    profile.setText(
        "; top\r\n"
        "[Ambidex]\r\n"
        "; my settings\r\n"
        "Func=M\r\n"
        "\r\n"
        "; tuned for my stick\r\n"
        "Speed=2\r\n"
        "\r\n"
        "[Other]\r\n"
        "A=1\r\n");
    // What "-i" does: the section goes, then every default is written back.
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Ambidex", nullptr, nullptr, 0));
    EXPECT_EQ(queryString(HINI_USERPROFILE, "Ambidex", "Func"), "?");
    // With no key left to follow, Func goes below the first comment and ahead of the blank line,
    // and Speed goes below Func. The comment about the stick keeps its place, although its key now
    // stands above it. Lines we add end in CR LF like the rest of the file, including the blank
    // line before [New].
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "N"));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Speed", "0"));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "New", "Key", "1"));
    EXPECT_EQ(profile.text(),
              "; top\r\n"
              "[Ambidex]\r\n"
              "; my settings\r\n"
              "Func=N\r\n"
              "Speed=0\r\n"
              "\r\n"
              "; tuned for my stick\r\n"
              "\r\n"
              "[Other]\r\n"
              "A=1\r\n"
              "\r\n"
              "[New]\r\n"
              "Key=1\r\n");
}

// A write must reach the file at the end of a link and leave the link itself in place. A relative
// target counts from the link's folder, and a dangling link has its target created.
TEST(Profile, WritesGoThroughSymbolicLinksAndKeepTheFilesMode) {
    testing_support::TempDir dir;
    TempProfile profile;
    std::filesystem::create_directory(dir.file("real"));
    struct Case {
        const char* label;
        std::string target;  // as the link holds it
        std::string file;    // the file it reaches
        bool exists;
    };
    const Case cases[] = {
        {"absolute", dir.file("real/a.ini"), dir.file("real/a.ini"), true},
        {"relative", "real/b.ini", dir.file("real/b.ini"), true},
        {"dangling", dir.file("real/new.ini"), dir.file("real/new.ini"), false},
        {"link to a link", dir.file("chain"), dir.file("real/c.ini"), true},
    };
    // The chain link is made before real/c.ini exists, which symbolic links allow; the loop
    // creates the file when it reaches that case.
    std::filesystem::create_symlink(dir.file("real/c.ini"), dir.file("chain"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string link = dir.file(std::string("link-") + c.label);
        std::filesystem::create_symlink(c.target, link);
        if (c.exists) {
            TempProfile::writeFile(c.file, "; theirs\n[Ambidex]\nFunc=M\n");
            // Differs from the 0600 that a newly created profile gets, so the mode check at the
            // end can tell a kept mode from a fresh one.
            ASSERT_EQ(::chmod(c.file.c_str(), 0640), 0);
        }
        ::setenv("AMBIDEX_PROFILE", link.c_str(), 1);
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "V"));
        // Renaming a new file over the link's own path would turn the link into a plain file and
        // leave its target unchanged.
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(queryString(HINI_USERPROFILE, "Ambidex", "Func"), "V");
        EXPECT_EQ(TempProfile::readFile(c.file),
                  c.exists ? "; theirs\n[Ambidex]\nFunc=V\n" : "[Ambidex]\nFunc=V\n");
        struct stat st {};
        ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.exists ? 0640u : 0600u);
    }
}

// The file type has to be known before the path is opened or replaced: opening a FIFO for reading
// blocks until a writer appears, which would hang this test, and renaming a new file over the path
// would destroy the FIFO or the link.
TEST(Profile, WhatIsNotARegularFileIsRefusedOnceAndLeftAlone) {
    testing_support::TempDir dir;
    TempProfile profile;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir.file("null-link"));
    struct Case {
        std::string path;
        const char* kind;
    };
    const Case cases[] = {
        {dir.file("fifo"), "a FIFO"},
        {dir.file("null-link"), "a character device"},
        {dir.path(), "a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ::setenv("AMBIDEX_PROFILE", c.path.c_str(), 1);
        struct stat before {};
        ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
        testing::internal::CaptureStderr();
        // Nothing waits for a writer on the FIFO; reads find nothing.
        EXPECT_EQ(queryString(HINI_USERPROFILE, "Ambidex", "Func"), "?");
        EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "M"));
        EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Pace", "7"));
        EXPECT_FALSE(PrfWriteProfileData(HINI_USERPROFILE, "Ambidex", nullptr, nullptr, 0));
        std::string reason = std::string(": it is ") + c.kind + ", not a regular file\n";
        // One failed read and three failed writes give two lines: reads and writes are reported
        // separately, and repeated write failures on the same path stay silent.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Ambidex: cannot read profile " + c.path + reason +
                      "Ambidex: cannot write profile " + c.path + reason);
        struct stat after {};
        ASSERT_EQ(::stat(c.path.c_str(), &after), 0);
        // The same mode and inode show that the object was neither changed nor swapped for a new
        // one.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("null-link")));
}

// Three failures in a row print one line. The successful write in between arms the report again,
// so the FIFO put back at the same path is reported a second time, which makes two equal lines in
// total.
TEST(Profile, AFailedWriteIsReportedAgainOnlyAfterAWriteThereSucceeded) {
    TempProfile profile;
    const std::string path = profile.path();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "M"));
    ::unlink(path.c_str());
    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "M"));
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "S"));
    std::string line =
        "Ambidex: cannot write profile " + path + ": it is a FIFO, not a regular file\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
}

// Five writes give four events, since the write refused for its key "a=b" is not logged. Text
// values appear under "value", other bytes under "data", and deletions carry "deleted" instead of
// either.
TEST(Profile, WritesAreRecordedInTheEventLog) {
    TempProfile profile;
    host::log::clear();
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "M"));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Odd", "caf\xe9"));
    ASSERT_TRUE(
        PrfWriteProfileData(HINI_USERPROFILE, "Ambidex", "Raw", const_cast<char*>("ab"), 2));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", nullptr));
    ASSERT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "a=b", "x"));

    auto events = host::log::events("profile");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].data,
              (nlohmann::json{{"app", "Ambidex"}, {"key", "Func"}, {"value", "M"}}));
    // Bytes that are not UTF-8 text are logged in their file form.
    EXPECT_EQ(events[1].data,
              (nlohmann::json{{"app", "Ambidex"}, {"key", "Odd"}, {"data", "caf\\xE9"}}));
    // Two bytes without a terminating NUL are not a stored string, so they are logged in binary
    // form: "a" is 61 and "b" is 62 in hex.
    EXPECT_EQ(events[2].data,
              (nlohmann::json{{"app", "Ambidex"}, {"key", "Raw"}, {"data", "\\h6162"}}));
    EXPECT_EQ(events[3].data,
              (nlohmann::json{{"app", "Ambidex"}, {"key", "Func"}, {"deleted", true}}));
}

// AMBIDEX_PROFILE wins over XDG_CONFIG_HOME, which wins over .config in HOME. Each step changes
// the environment between calls, so a path remembered from an earlier call would make the checks
// fail.
TEST(Profile, UserProfileLocationFollowsTheEnvironmentAtEachCall) {
    testing_support::TempDir dir;
    ::unsetenv("AMBIDEX_PROFILE");
    ::setenv("XDG_CONFIG_HOME", dir.file("xdg").c_str(), 1);
    EXPECT_EQ(host::profile::userProfilePath(), dir.file("xdg/ambidex/profile.ini"));
    // Nothing here creates the xdg/ambidex folder, so the write has to make the missing folders
    // itself.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Where", "xdg"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("xdg/ambidex/profile.ini")));

    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", dir.file("home").c_str(), 1);
    EXPECT_EQ(host::profile::userProfilePath(), dir.file("home/.config/ambidex/profile.ini"));
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    // A relative XDG_CONFIG_HOME counts as unset and the HOME path is used.
    EXPECT_EQ(host::profile::userProfilePath(), dir.file("home/.config/ambidex/profile.ini"));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Where", "home"));
    EXPECT_EQ(queryString(HINI_USERPROFILE, "App", "Where"), "home");

    ::setenv("AMBIDEX_PROFILE", dir.file("chosen.ini").c_str(), 1);
    // The newly chosen file does not exist yet, so the key is missing there, although the HOME
    // file still holds it.
    EXPECT_EQ(queryString(HINI_USERPROFILE, "App", "Where"), "?");
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Where", "chosen"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("chosen.ini")));
}

TEST(Profile, OpenedProfileFilesHaveHandlesOfTheirOwn) {
    testing_support::TempDir dir;
    TempProfile user;
    EXPECT_EQ(PrfOpenProfile(0, nullptr), 0u);
    EXPECT_EQ(PrfOpenProfile(0, ""), 0u);
    // A folder is refused when it is opened, whereas a file that does not exist yet, even in a
    // missing folder as with sub/a.ini below, gets a handle.
    EXPECT_EQ(PrfOpenProfile(0, dir.path().c_str()), 0u);

    HINI a = PrfOpenProfile(0, dir.file("sub/a.ini").c_str());
    HINI b = PrfOpenProfile(0, dir.file("b.ini").c_str());
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(a, b);
    EXPECT_NE(a, HINI_USERPROFILE);
    ASSERT_TRUE(PrfWriteProfileString(a, "App", "Key", "in a"));
    ASSERT_TRUE(PrfWriteProfileString(b, "App", "Key", "in b"));
    EXPECT_EQ(queryString(a, "App", "Key"), "in a");
    EXPECT_EQ(queryString(b, "App", "Key"), "in b");
    // The user profile points at a temporary file of its own here, so finding nothing shows that
    // neither write went astray.
    EXPECT_EQ(queryString(HINI_USERPROFILE, "App", "Key"), "?");

    EXPECT_TRUE(PrfCloseProfile(a));
    // A closed handle is dead for closing, writing and querying alike. The user profile's handle
    // cannot be closed, and 0, which a failed open returns, is not accepted as a handle.
    EXPECT_FALSE(PrfCloseProfile(a));
    EXPECT_FALSE(PrfCloseProfile(HINI_USERPROFILE));
    EXPECT_FALSE(PrfWriteProfileString(a, "App", "Key", "closed"));
    ULONG size;
    EXPECT_FALSE(PrfQueryProfileSize(a, "App", "Key", &size));
    EXPECT_FALSE(PrfQueryProfileSize(0, "App", "Key", &size));

    // Reopening the file finds what was written.
    HINI again = PrfOpenProfile(0, dir.file("sub/a.ini").c_str());
    EXPECT_EQ(queryString(again, "App", "Key"), "in a");
}

}  // namespace
