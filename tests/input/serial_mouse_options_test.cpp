// The device object's command line, base Perform and ClosePort.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/serial_mouse.h"

namespace {

// Exercises a bare device object without ever opening a port: option parsing, starting values, the
// base Perform and ClosePort. Options run from a table whose rows are turned into an argv for the
// constructor, which does the parsing and prints its complaints at once. The remaining tests set
// public fields by hand and call one method, so each result follows from those fields alone.
struct OptionCase {
    const char* rule;
    std::vector<const char*> args;  // after the program name
    ULONG port;
    ULONG debug;
    ULONG quiet;
    std::string output;
};

// Expected when /C has no digit after it or something else in its place. /C0 is accepted without
// it and means a scan.
const char* const kPortMessage = "Ambidex: COM Port must be between 1 and 9 (ex. /C2, ignored\n";

TEST(SerialMouseOptions, ReadsEveryOptionAsTheTableSays) {
    // Options apply from left to right and a refused one changes nothing: /C2 /C5 ends at 5, while
    // /C4 /C prints the message and stays at 4. A bad argument never stops the parsing, as the
    // empty one followed by /Q shows.
    const OptionCase cases[] = {
        {"no arguments", {}, 0, 0, 0, ""},
        {"/C3 requests COM3", {"/C3"}, 3, 0, 0, ""},
        {"-c3 does the same", {"-c3"}, 3, 0, 0, ""},
        {"/C0 keeps the scan", {"/C0"}, 0, 0, 0, ""},
        {"/C alone is refused and keeps the port", {"/C4", "/C"}, 4, 0, 0, kPortMessage},
        {"/Cx is refused", {"/Cx"}, 0, 0, 0, kPortMessage},
        {"the last /C counts", {"/C2", "/C5"}, 5, 0, 0, ""},
        {"only the third character is read", {"/C23"}, 2, 0, 0, ""},
        {"/D alone is level 1", {"/D"}, 0, 1, 0, ""},
        {"/D0", {"/D7", "/D0"}, 0, 0, 0, ""},
        {"/D7", {"/d7"}, 0, 7, 0, ""},
        {"/Q", {"/Q"}, 0, 0, 1, ""},
        {"/quiet acts as /Q", {"/quiet"}, 0, 0, 1, ""},
        {"an argument without a switch character",
         {"C2"},
         0,
         0,
         0,
         "Ambidex: Arguments must begin with / or -, ignored\n"},
        {"an unknown option", {"/X"}, 0, 0, 0, "Ambidex: Unrecognized paramter: \"/X\", ignored\n"},
        {"a lone switch character",
         {"-"},
         0,
         0,
         0,
         "Ambidex: Unrecognized paramter: \"-\", ignored\n"},
        {"an empty argument prints nothing", {"", "/Q"}, 0, 0, 1, ""},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // The parser expects the program name first and a null entry last, so both are added
        // around the row's own arguments.
        std::vector<const char*> argv{"ambidex"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        SerialMouse mouse(argv.data());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(mouse.requestedPort, c.port);
        EXPECT_EQ(mouse.debugLevel, c.debug);
        EXPECT_EQ(mouse.quiet, c.quiet);
    }
}

TEST(SerialMouseOptions, StartsWithEveryFieldAtItsDefault) {
    // With no options, the fields below hold purely what the constructor gives them.
    const char* argv[] = {"", nullptr};  // start-up may blank the program name
    SerialMouse mouse(argv);
    EXPECT_EQ(mouse.portHandle, 0u);
    EXPECT_EQ(mouse.portStatus, PORT_CLOSED);
    EXPECT_EQ(mouse.scanning, 0u);
    EXPECT_EQ(mouse.doubleClickTime, 500u);
    EXPECT_EQ(mouse.readTimeout, -2);
    EXPECT_EQ(mouse.posX, 0);
    EXPECT_EQ(mouse.posY, 0);
    EXPECT_EQ(mouse.state, 0u);
    EXPECT_EQ(mouse.leftButton + mouse.rightButton, 0u);
}

// The return value steers the input loop: 1 asks for more and 0 ends it. The left button alone
// gives 1; adding the right one gives 0.
TEST(SerialMouseBase, PerformPrintsTheButtonsAndEndsOnBothDown) {
    const char* argv[] = {"ambidex", nullptr};
    SerialMouse mouse(argv);
    mouse.posX = 12;
    mouse.posY = -3;
    mouse.leftButton = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(mouse.Perform(), 1);
    mouse.rightButton = 1;
    EXPECT_EQ(mouse.Perform(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SerialMouse::Perform Dummy Function Left:1  Right:0  Xpos:12  Ypos=-3\n"
              "SerialMouse::Perform Dummy Function Left:1  Right:1  Xpos:12  Ypos=-3\n");
}

TEST(SerialMouseBase, ClosePortForgetsTheHandleEvenWhenTheCloseFails) {
    const char* argv[] = {"ambidex", nullptr};
    SerialMouse mouse(argv);
    mouse.portStatus = PORT_UNIDENTIFIED;
    testing::internal::CaptureStdout();
    mouse.ClosePort();  // no port open: only the status changes
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(mouse.portStatus, PORT_CLOSED);

    // Takes the other path: with a nonzero handle the close is attempted, fails and is reported.
    mouse.portHandle = 0x7777;  // a handle the host never gave out
    mouse.portStatus = PORT_ATTACHED;
    testing::internal::CaptureStdout();
    mouse.ClosePort();
    std::string out = testing::internal::GetCapturedStdout();
    // Searching from position 0 makes this a prefix check. The exact error code is left open; the
    // next line only rules out rc=0.
    EXPECT_EQ(out.rfind("SerialMouse::ClosePort Error DosClose.  rc=", 0), 0u) << out;
    EXPECT_NE(out, "SerialMouse::ClosePort Error DosClose.  rc=0\n");
    // Dropping the handle after a failed close means a second ClosePort finds no port open and
    // does not try it again.
    EXPECT_EQ(mouse.portHandle, 0u);
    EXPECT_EQ(mouse.portStatus, PORT_CLOSED);
}

}  // namespace
