// The profile watch behind the settings semaphore: other writers' changes to the watched
// sections post it once per burst, our own writes and other sections post nothing.
#include "host/watch/profile_watch.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/kernel.h"
#include "host/profile.h"
#include "host/watch/section_fingerprint.h"
#include "tests/support/temp_profile.h"

namespace {

using testing_support::TempProfile;

constexpr const char* kSemaphore = "\\SEM32\\AUXPTR\\MAIN";
const std::vector<std::string> kSections = {"Ambidex", "VL_ControlPanel"};

TEST(SectionFingerprint, ChangesExactlyWhenAWatchedSectionDoes) {
    const std::string base = "; top\n[Ambidex]\nFunc=S\n\n[Other]\nx=1\n[VL_ControlPanel]\nA=1\n";
    struct Case {
        const char* label;
        std::string text;
        bool changed;
    } cases[] = {
        {"a comment at the top", "; other\n" + base.substr(6), false},
        {"another section's value",
         "; top\n[Ambidex]\nFunc=S\n\n[Other]\nx=2\n[VL_ControlPanel]\nA=1\n", false},
        {"a new section of another program", base + "[New]\ny=1\n", false},
        {"CR LF line ends and blanks",
         "; top\r\n[ Ambidex ]\r\nFunc=S \r\n[Other]\r\nx=1\r\n"
         "[VL_ControlPanel]\r\nA=1\r\n",
         false},
        {"a watched value", "; top\n[Ambidex]\nFunc=M\n\n[Other]\nx=1\n[VL_ControlPanel]\nA=1\n",
         true},
        {"the second watched section", base.substr(0, base.size() - 2) + "2\n", true},
        {"a key added", base + "[Ambidex]\nPace=3\n", true},
        {"the section gone", "; top\n[Other]\nx=1\n[VL_ControlPanel]\nA=1\n", true},
        {"the header broken", "; top\n[Other]\nx=1\n[Ambidex\nFunc=S\n[VL_ControlPanel]\nA=1\n",
         true},
        {"comments after headers and in the section",
         "; top\n[Ambidex] ; ours\nFunc=S\n; note\n\n[Other] # "
         "theirs\nx=1\n[VL_ControlPanel]\nA=1\n",
         false},
        {"keys after a header that names no section", base + "[Other] text\nFunc=M\n", false},
    };
    std::string before = host::watch::sectionFingerprint(base, kSections);
    for (const Case& c : cases)
        EXPECT_EQ(host::watch::sectionFingerprint(c.text, kSections) != before, c.changed)
            << c.label;
}

class ProfileWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        profile.setText("[Ambidex]\nFunc=S\n[Other]\nx=1\n");
        ASSERT_TRUE(host::watch::startProfileWatch(kSections));
        ASSERT_EQ(DosOpenEventSem(kSemaphore, &sem), NO_ERROR);
    }
    void TearDown() override {
        DosCloseEventSem(sem);
        host::watch::stopProfileWatch();
    }

    // Another program's save: a new file renamed over the profile.
    void externalSave(const std::string& text) const {
        std::string temp = profile.path() + ".new";
        std::ofstream(temp) << text;
        ASSERT_EQ(std::rename(temp.c_str(), profile.path().c_str()), 0);
    }
    // What the polling loop sees after its pause, through the semaphore query itself.
    ULONG queryAfterQuiet() const {
        std::this_thread::sleep_for(std::chrono::milliseconds(host::watch::kQuietMs + 20));
        ULONG posts = 0;
        EXPECT_EQ(DosQueryEventSem(sem, &posts), NO_ERROR);
        return posts;
    }
    void reset() const {
        ULONG posts = 0;
        DosResetEventSem(sem, &posts);
    }

    TempProfile profile;
    HEV sem = 0;
};

TEST_F(ProfileWatch, AnotherWritersChangePostsOnceOurOwnWritesNever) {
    EXPECT_EQ(queryAfterQuiet(), 0u);
    externalSave("[Ambidex]\nFunc=M\n[Other]\nx=1\n");
    EXPECT_EQ(queryAfterQuiet(), 1u);
    EXPECT_EQ(queryAfterQuiet(), 1u) << "one change, one post";
    reset();

    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "V"));
    ASSERT_TRUE(host::profile::transact(HINI_USERPROFILE, [] {
        PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Pace", "3");
        PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Speed", "1");
    }));
    EXPECT_EQ(queryAfterQuiet(), 0u);

    externalSave("[Ambidex]\nFunc=V\nPace=3\nSpeed=1\n[Other]\nx=2\n");
    EXPECT_EQ(queryAfterQuiet(), 0u) << "another program's section";
}

// A program that writes the profile in place empties it first: our sections vanish for a
// moment and come back as they were. That is no change for the server, which used to restart
// its cycle at every such save of another program's section.
TEST_F(ProfileWatch, AnInPlaceRewriteOfAnotherSectionPostsNothing) {
    auto inPlace = [&](const std::string& text) {
        { std::ofstream truncated(profile.path(), std::ios::trunc); }
        host::watch::checkProfileWatch();  // the loop looks while the file is empty
        std::ofstream(profile.path(), std::ios::in | std::ios::out) << text;
    };
    for (int round = 0; round < 3; ++round) {
        inPlace("[Ambidex]\nFunc=S\n[Other]\nx=" + std::to_string(round) + "\n");
        EXPECT_EQ(queryAfterQuiet(), 0u) << "round " << round;
    }
    inPlace("[Ambidex]\nFunc=M\n[Other]\nx=9\n");
    EXPECT_EQ(queryAfterQuiet(), 1u) << "an in-place change of ours still posts";
}

// An outside change that our own write re-reads under the lock before the watch has seen it
// still counts.
TEST_F(ProfileWatch, AnOutsideChangeJustBeforeOurOwnWriteStillPosts) {
    externalSave("[Ambidex]\nFunc=M\n[Other]\nx=1\n");
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Other", "x", "2"));
    EXPECT_EQ(queryAfterQuiet(), 1u);
}

// The polling loop checks at its active pace (a few milliseconds apart) after every cycle
// restart, so checks fall between any two saves of a burst: a pause between checks is no
// sign that the editor has stopped.
TEST_F(ProfileWatch, ABurstIsFoldedButCannotHoldThePostOffForEver) {
    for (int checksPerEdit : {1, 5}) {
        SCOPED_TRACE(testing::Message() << checksPerEdit << " checks per edit");
        auto start = std::chrono::steady_clock::now();
        int posted = 0;
        for (int i = 0; i < 60; ++i) {  // an edit every 10 ms
            externalSave("[Ambidex]\nFunc=S\nPace=" + std::to_string(checksPerEdit * 100 + i) +
                         "\n");
            for (int c = 0; c < checksPerEdit; ++c) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10 / checksPerEdit));
                posted += host::watch::checkProfileWatch();
            }
        }
        auto burst = std::chrono::steady_clock::now() - start;
        EXPECT_GE(posted, 1) << "a steady stream of edits still gets through";
        // Every post needs the file to have rested or the first change to have waited, so a
        // burst of 60 edits gives a handful at most (one each 500 ms on a machine that keeps
        // up).
        EXPECT_LE(posted, 1 + burst / std::chrono::milliseconds(host::watch::kQuietMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(host::watch::kQuietMs + 20));
        host::watch::checkProfileWatch();
        EXPECT_FALSE(host::watch::checkProfileWatch()) << "the burst is over";
    }
}

// The polling loop may look at the file between our own save's rename and the moment the
// watch learns the save was ours: that look must not make our save another writer's.
TEST_F(ProfileWatch, ChecksRacingOurOwnWritesPostNothing) {
    std::atomic<bool> writing{true};
    std::atomic<int> posted{0};
    std::thread loop([&] {
        while (writing)
            posted += host::watch::checkProfileWatch();
    });
    for (int i = 0; i < 40; ++i)
        PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Pace", std::to_string(i).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(host::watch::kQuietMs + 20));
    writing = false;
    loop.join();
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(queryAfterQuiet(), 0u);
}

// Editors may delete and recreate the folder's file, and a profile may start out without
// its folder.
TEST_F(ProfileWatch, AFolderMadeLaterAndADeletedFileAreWatchedToo) {
    std::filesystem::remove(profile.path());
    EXPECT_EQ(queryAfterQuiet(), 1u) << "the section went with the file";
    reset();

    std::string nested = profile.dir().file("later/profile.ini");
    ::setenv("AMBIDEX_PROFILE", nested.c_str(), 1);
    EXPECT_EQ(queryAfterQuiet(), 0u) << "a missing file is like an empty one";
    std::filesystem::create_directory(profile.dir().file("later"));
    host::watch::checkProfileWatch();
    std::ofstream(nested) << "[Ambidex]\nFunc=M\n";
    EXPECT_EQ(queryAfterQuiet(), 1u);
}

// "K<w>_<i>", appended: g++ 12 at -O3 takes "K" + a temporary string for an overlapping copy.
std::string writerKey(int w, int i) {
    std::string key = "K";
    key += std::to_string(w);
    key += '_';
    key += std::to_string(i);
    return key;
}

// Writers that take turns under the profile's lock: every key of every transaction stays.
TEST(ProfileTransaction, ConcurrentTransactionsLoseNoKeyAndADryRunWritesNothing) {
    TempProfile profile;
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([w] {
            for (int i = 0; i < 20; ++i)
                host::profile::transact(HINI_USERPROFILE, [&] {
                    const std::string key = writerKey(w, i);
                    PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", key.c_str(), "1");
                    char seen[8] = {};
                    PrfQueryProfileString(HINI_USERPROFILE, "Ambidex", key.c_str(), "?", seen,
                                          sizeof seen);
                    EXPECT_STREQ(seen, "1") << "the transaction reads its own write";
                });
        });
    for (auto& t : writers)
        t.join();
    std::string text = profile.text();
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 20; ++i)
            EXPECT_NE(text.find(writerKey(w, i) + "=1"), std::string::npos);

    EXPECT_TRUE(host::profile::transact(
        HINI_USERPROFILE,
        [] { PrfWriteProfileData(HINI_USERPROFILE, "Ambidex", nullptr, nullptr, 0); }, false));
    EXPECT_EQ(profile.text(), text);
}

}  // namespace
