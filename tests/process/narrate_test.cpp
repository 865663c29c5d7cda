// ambidex-narrate tells a log whatever its lines hold: a line it cannot tell is named with
// its number, and the lines after it are told.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// Good lines stand first and last with five bad ones between them, so the second beep shows that
// reading goes on past each kind of failure. What is told and what is complained of are captured
// apart and compared whole, so an extra or missing line in either fails the test.
TEST(Narrate, ABadLineIsNamedAndTheRestIsTold) {
    testing_support::TempDir dir;
    std::string log = dir.file("events.jsonl");
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the log
    // is complete on disk before the narrator opens it.
    std::ofstream(log) << R"({"event":"tone","frequency":500,"duration":50})"
                          "\n"
                       << "[1, 2]\n"
                       << R"({"event":"tone","frequency":"high"})"
                          "\n"
                       << "{ cut off\n"
                       << R"({"event":"settings-changed","Func":3})"
                          "\n"
                       << R"({"event":"snapshot","path":7})"
                          "\n"
                       << R"({"event":"tone","frequency":1000,"duration":20})"
                          "\n";
    // popen with "r" hands back only standard output, so the complaints go to a file of their own.
    std::string command = std::string(AMBIDEX_NARRATE) + " " + log + " 2>" + dir.file("err");
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string told;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out))
        told += buffer;
    // pclose waits for the command to end, so the error file is complete before it is read below.
    // It returns a wait status, from which WEXITSTATUS takes the exit code: 1 here, even though
    // the good lines were told.
    int status = ::pclose(out);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(told,
              "beep 500 Hz for 50 ms (no scroll bars under the pointer)\n"
              "beep 1000 Hz for 20 ms (window picked up)\n");
    std::ifstream in(dir.file("err"));
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string prefix = "ambidex-narrate: " + log + " line ";
    EXPECT_EQ(said, prefix + "2 is not an event object\n" + prefix +
                        "3 has a field of the wrong type: type must be number, but is string\n" +
                        prefix + "4 is not JSON\n" + prefix +
                        "5 has a field of the wrong type: type must be string, but is number\n" +
                        prefix +
                        "6 has a field of the wrong type: type must be string, but is number\n");
}

// The log folds identical records in a row into a count; the narrator tells the copies.
TEST(Narrate, FoldedRepeatsAreToldAsTheCopiesTheyCount) {
    testing_support::TempDir dir;
    std::string log = dir.file("events.jsonl");
    // A count is the number of further copies, not the total: the device record stands for 1 + 9 =
    // 10 movements of 2, hence 20 counts, and the post for 1 + 4 = 5, hence 5 lines. The spaces
    // after the 9 are legal JSON and must not upset the reading.
    std::ofstream(log) << R"({"event":"device","dx":0,"dy":2})"
                          "\n"
                       << R"({"event":"repeated","count":9         })"
                          "\n"
                       << R"({"event":"post","window":"Editor","msg":49,"mp2":131072})"
                          "\n"
                       << R"({"event":"repeated","count":4})"
                          "\n"
                       << R"({"event":"tone","frequency":500,"duration":50})"
                          "\n"
                       << R"({"event":"repeated","count":2})"
                          "\n";
    FILE* out = ::popen((std::string(AMBIDEX_NARRATE) + " " + log).c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string told;
    char buffer[256];
    // A line longer than 255 characters arrives in pieces, which appending joins again.
    while (std::fgets(buffer, sizeof buffer, out))
        told += buffer;
    EXPECT_EQ(WEXITSTATUS(::pclose(out)), 0);
    // Movements and posts add up into one sentence, while the tone is told once and its 2 copies
    // get a line of their own.
    EXPECT_EQ(told,
              "2nd mouse down 20 counts: 'Editor' scrolled 5 lines down\n"
              "beep 500 Hz for 50 ms (no scroll bars under the pointer)\n"
              "the same 2 more times\n");
}

}  // namespace

namespace {

// What a window manager refused is told as not done, never as done.
TEST(Narrate, RefusedMovesAndRaisesAreToldAsNotDone) {
    testing_support::TempDir dir;
    std::string log = dir.file("events.jsonl");
    // The refused move carries a position other than the earlier move's, so the expected text
    // shows which record each pair of numbers came from. The refused raise gives no reason field,
    // and its line ends in fixed words.
    std::ofstream(log) << R"({"event":"move","window":"xterm","x":10,"y":20})"
                          "\n"
                       << R"({"event":"move-refused","window":"xterm","x":19,"y":26,)"
                          R"("reason":"the window manager put it elsewhere"})"
                          "\n"
                       << R"({"event":"raise-refused","window":"xterm","how":"x"})"
                          "\n";
    std::string command = AMBIDEX_NARRATE;
    command.append(" ").append(log);
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string told;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out))
        told += buffer;
    // A refusal is an ordinary record, not a bad line, so the exit code stays 0.
    EXPECT_EQ(WEXITSTATUS(::pclose(out)), 0);
    EXPECT_EQ(told,
              "'xterm' moved to (10, 20)\n"
              "'xterm' was not moved to (19, 26): the window manager put it elsewhere\n"
              "'xterm' was not raised: the window manager refused it\n");
}

}  // namespace
