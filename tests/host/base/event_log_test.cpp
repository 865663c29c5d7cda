#include "host/event_log.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

TEST(EventLog, KeepsOrderFiltersByTypeAndWritesJsonLines) {
    testing_support::TempDir dir;
    ASSERT_TRUE(host::log::writeTo(dir.file("events.jsonl")));
    host::log::record("tone", {{"frequency", 500}, {"duration", 100}});
    host::log::record("post", {{"msg", 49}});
    host::log::record("tone", {{"frequency", 1000}, {"duration", 20}});
    host::log::writeTo("");

    auto tones = host::log::events("tone");
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].data["frequency"], 500);
    EXPECT_EQ(tones[1].data["duration"], 20);
    EXPECT_EQ(host::log::events().size(), 3u);

    std::ifstream in(dir.file("events.jsonl"));
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["event"], "post");
    EXPECT_EQ(lines[1]["msg"], 49);

    host::log::clear();
    EXPECT_TRUE(host::log::events().empty());
}

TEST(EventLog, RecordsFromManyThreadsAreAllKept) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                host::log::record("n", {{"t", t}, {"i", i}});
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(host::log::events("n").size(), 4000u);
}

// Memory holds only what was asked for; the file always gets every record, as it is made.
TEST(EventLog, KeepsTheAskedNumberInMemoryAndEveryRecordInTheFile) {
    testing_support::TempDir dir;
    ASSERT_TRUE(host::log::writeTo(dir.file("events.jsonl")));
    auto fileLines = [&] {
        std::ifstream in(dir.file("events.jsonl"));
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    };
    host::log::keepInMemory(0);  // a server nobody reads back
    host::log::record("n", {{"i", 0}});
    EXPECT_TRUE(host::log::events().empty());
    EXPECT_EQ(fileLines(), 1) << "written at once, not when the log closes";

    host::log::keepInMemory(3);  // a ring of the latest
    for (int i = 1; i <= 5; ++i)
        host::log::record("n", {{"i", i}});
    auto kept = host::log::events();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front().data["i"], 3);
    EXPECT_EQ(kept.back().data["i"], 5);
    host::log::keepInMemory(1);
    ASSERT_EQ(host::log::events().size(), 1u);
    EXPECT_EQ(host::log::events()[0].data["i"], 5);
    host::log::writeTo("");
    EXPECT_EQ(fileLines(), 6);
}

// A resting device's polls made a log of a gigabyte a simulated day: identical records in a
// row are one line and a count, right in the file at every moment (a server killed mid-run
// leaves it whole), and a log written again later appends after it.
TEST(EventLog, IdenticalRecordsInARowAreFoldedIntoACountKeptUpToDate) {
    testing_support::TempDir dir;
    const std::string path = dir.file("events.jsonl");
    auto lines = [&] {
        std::ifstream in(path);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        return all;
    };
    ASSERT_TRUE(host::log::writeTo(path));
    for (int i = 0; i < 100000; ++i)
        host::log::record("ioctl", {{"function", 95}});
    std::vector<std::string> seen = lines();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(seen[1]),
              nlohmann::json({{"event", "repeated"}, {"count", 99999}}));
    host::log::record("tone", {{"frequency", 500}});
    host::log::record("ioctl", {{"function", 95}});
    host::log::record("ioctl", {{"function", 95}});
    host::log::writeTo("");
    ASSERT_TRUE(host::log::writeTo(path));
    host::log::record("ioctl", {{"function", 95}});  // a new writer starts afresh
    host::log::writeTo("");

    seen = lines();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(nlohmann::json::parse(seen[2])["event"], "tone");
    EXPECT_EQ(nlohmann::json::parse(seen[3])["event"], "ioctl");
    EXPECT_EQ(nlohmann::json::parse(seen[4])["count"], 1);
    EXPECT_EQ(nlohmann::json::parse(seen[5])["event"], "ioctl");
    EXPECT_LT(std::filesystem::file_size(path), 512u);
}
