/*
 * Checks how ProfileSection reads, writes and deletes keys, in the user profile and in a profile
 * file named by the caller. Each test first points AMBIDEX_PROFILE at a file in its own temporary
 * directory, so this must happen before a section is made. The return values tell the outcomes
 * apart: nonzero for a stored key or a successful write, zero for a missing key or a refused call.
 */
#include "startup/settings/profile_section.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// Every test gets a profile file of its own; the real user profile is never touched.
class ProfileSectionTest : public testing::Test {
  protected:
    void SetUp() override { setenv("AMBIDEX_PROFILE", dir.file("user.ini").c_str(), 1); }

    // Reads through the profile API rather than ProfileSection, so a fault in the class cannot
    // hide itself. The default "<missing>" marks an absent key, which an empty string could not
    // do.
    static std::string stored(PCSZ app, PCSZ key) {
        char text[256] = {};
        PrfQueryProfileString(HINI_USERPROFILE, app, key, "<missing>", text, sizeof text);
        return text;
    }

    testing_support::TempDir dir;
};

TEST_F(ProfileSectionTest, QueryTellsAMissingKeyFromAStoredOne) {
    ProfileSection section("Test");
    ASSERT_EQ(section.handle(), HINI_USERPROFILE);
    EXPECT_NE(section.writeString("Key", "value"), 0u);
    EXPECT_NE(section.writeString("Empty", TextString("")), 0u);

    // Starts with text that no query should return, so a call that left out untouched would fail
    // the comparison.
    TextString out("old");
    EXPECT_NE(section.queryString("Key", out, "dflt"), 0u);
    EXPECT_STREQ(out.c_str(), "value");
    EXPECT_NE(section.queryString("Empty", out, "dflt"), 0u);
    EXPECT_STREQ(out.c_str(), "");  // an empty value is not a missing key
    EXPECT_EQ(section.queryString("Other", out, "dflt"), 0u);
    EXPECT_STREQ(out.c_str(), "dflt");

    // No key: nothing is read and out stays as it was.
    out = "kept";
    EXPECT_EQ(section.queryString(nullptr, out, "dflt"), 0u);
    EXPECT_EQ(section.queryString("", out, "dflt"), 0u);
    EXPECT_STREQ(out.c_str(), "kept");
    EXPECT_EQ(section.writeString("", "x"), 0u);
}

TEST_F(ProfileSectionTest, TextFormStaysInsideTheCallersBuffer) {
    ProfileSection section("Test");
    section.writeString("Key", "0123456789");
    char out[6];
    std::memset(out, '#', sizeof out);
    // The size passed is 5 although the array has 6 bytes: four characters and the terminating
    // null fit, and the last '#' shows that nothing was written past the stated size.
    EXPECT_NE(section.queryString("Key", out, 5, "dflt"), 0u);
    EXPECT_STREQ(out, "0123");
    EXPECT_EQ(out[5], '#');
    EXPECT_EQ(section.queryString("Missing", out, sizeof out, "dflt"), 0u);
    EXPECT_STREQ(out, "dflt");
}

TEST_F(ProfileSectionTest, NoNameMeansNoSection) {
    // A null name and an empty one must behave alike: the handle is 0, each call returns 0, and
    // out does not even receive the default.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        ProfileSection section(name);
        EXPECT_EQ(section.handle(), 0u);
        TextString out("kept");
        EXPECT_EQ(section.queryString("Key", out, "dflt"), 0u);
        EXPECT_STREQ(out.c_str(), "kept");
        EXPECT_EQ(section.writeString("Key", "x"), 0u);
        EXPECT_EQ(section.deleteAll(), 0u);
    }
}

TEST_F(ProfileSectionTest, LongNamesAreCutTo511Characters) {
    std::string name(600, 'n');
    ProfileSection section(name.c_str());
    EXPECT_EQ(std::strlen(section.name()), 511u);
}

// Both sections hold a key A, so a delete that matched by key alone would be noticed.
TEST_F(ProfileSectionTest, DeleteAllRemovesOnlyItsOwnSection) {
    ProfileSection mine("Mine");
    ProfileSection other("Other");
    mine.writeString("A", "1");
    mine.writeString("B", "2");
    other.writeString("A", "3");
    EXPECT_NE(mine.deleteAll(), 0u);
    EXPECT_EQ(stored("Mine", "A"), "<missing>");
    EXPECT_EQ(stored("Mine", "B"), "<missing>");
    EXPECT_EQ(stored("Other", "A"), "3");
}

TEST_F(ProfileSectionTest, AProfileFileIsOpenedAndClosedByItsSection) {
    std::string file = dir.file("private.ini");
    {
        // The inner scope ends this section before the file is opened again below, so the second
        // read depends on what reached the file.
        ProfileSection section("Private", file.c_str());
        ASSERT_NE(section.handle(), 0u);
        ASSERT_NE(section.handle(), HINI_USERPROFILE);
        section.writeString("Key", "in the file");
    }
    EXPECT_EQ(stored("Private", "Key"), "<missing>");  // not in the user profile
    ProfileSection again("Private", file.c_str());
    TextString out;
    again.queryString("Key", out, "");
    EXPECT_STREQ(out.c_str(), "in the file");
}

}  // namespace
