/*
 * Checks the error reporter's text, its outputs and its way of ending the process. A non-fatal
 * report runs in the test process, with both streams captured and the tone read from the event
 * log. A fatal report ends its process, so it runs in a death-test child, where FatalCapture sends
 * output and events to files that the parent reads afterwards.
 */
#include "toolkit/error_report.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/event_log.h"
#include "host/window.h"
#include "tests/toolkit/fatal_capture.h"
#include "tests/toolkit/rule_name.h"

namespace {

using testing::ElementsAre;

struct FormatCase {
    const char* rule;
    LONG code;
    LONG parameter;
    const char* expected;
};

class ReportFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(ReportFormat, NonFatalReportWritesBothStreamsBeepsAndReturns) {
    const FormatCase& c = GetParam();
    // Cleared first, so that the single tone and the absence of a message box belong to this
    // report alone.
    host::log::clear();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    reportError(errorCategories[VisulonError], 0, "WinPostMsg", c.code, "LiteWindow::postMsg",
                c.parameter);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string line = std::string(c.expected) + "\n";
    EXPECT_EQ(err, line) << c.rule;
    EXPECT_EQ(out, line) << c.rule;
    auto tones = host::log::events("tone");
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].data["frequency"], 500);
    EXPECT_EQ(tones[0].data["duration"], 100);
    EXPECT_TRUE(host::log::events("messagebox").empty());
}

// The hexadecimal half shows the same 32 bits as the decimal half: -1 gives 0xffffffff, and 4178 =
// 4096 + 82 gives 0x1052. The parameter stays a signed decimal.
INSTANTIATE_TEST_SUITE_P(
    Codes, ReportFormat,
    testing::Values(
        FormatCase{"zero code and parameter", 0, 0,
                   "Error: Visulon Error in function WinPostMsg RC=0/0x0 in procedure "
                   "LiteWindow::postMsg Parm=0"},
        FormatCase{"negative code shows its 32-bit pattern", -1, -7,
                   "Error: Visulon Error in function WinPostMsg RC=-1/0xffffffff in procedure "
                   "LiteWindow::postMsg Parm=-7"},
        FormatCase{"hex in lower case without leading zeros", 4178, 4197,
                   "Error: Visulon Error in function WinPostMsg RC=4178/0x1052 in procedure "
                   "LiteWindow::postMsg Parm=4197"}),
    ruleName<FormatCase>);

TEST(ReportCategories, TextsAreTheFourCategories) {
    // The order matters: callers index this array with VisulonError and ApplicationError, so a
    // swapped entry would put the wrong category in reports.
    EXPECT_THAT(std::vector<std::string>(errorCategories, errorCategories + 4),
                ElementsAre("Base OS Error", "Visulon Error", "Windowing System Error",
                            "Application Error"));
}

TEST(ReportHelpers, AppErrorCarriesCategoryThreeAndParameterZero) {
    testing::internal::CaptureStdout();
    reportAppError(0, "Bad Thing", 12, "Some::where");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Application Error in function Bad Thing RC=12/0xc in procedure "
              "Some::where Parm=0\n");
}

using ReportDeathTest = testing::Test;

TEST_F(ReportDeathTest, FatalReportShowsBoxCutAt199AndExitsWithTheCode) {
    const std::string procedure = "Very::" + std::string(200, 'p');
    const std::string line =
        "Error: Application Error in function Attempt to ReInit Window "
        "RC=4178/0x1052 in procedure " +
        procedure + " Parm=3";
    FatalCapture capture;
    // An exit status keeps only the low byte: 4178 is 0x1052, so the parent sees 0x52, which is
    // 82.
    EXPECT_EXIT(
        {
            capture.start();
            reportError(errorCategories[ApplicationError], 1, "Attempt to ReInit Window", 4178,
                        procedure.c_str(), 3);
        },
        testing::ExitedWithCode(4178 & 0xFF), "RC=4178/0x1052 in procedure Very::p+ Parm=3");

    EXPECT_EQ(capture.output(), line + "\n");  // the console line is not cut
    auto boxes = capture.events("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    std::string box = line;
    // The box breaks the line before the procedure part. The newline replaces a space, so the
    // length and the place of the cut stay the same.
    box[box.find(" in procedure")] = '\n';
    EXPECT_EQ(boxes[0]["text"], box.substr(0, 199));
    EXPECT_EQ(boxes[0]["caption"], "Fatal Error");
    EXPECT_EQ(boxes[0]["style"], 6);
    ASSERT_EQ(capture.events("tone").size(), 1u);
}

TEST_F(ReportDeathTest, FatalWindowErrorReportsTheLastErrorAsStatus) {
    FatalCapture capture;
    // The failed post comes first because reportWindowError is given no code and takes the last
    // error, 4097, whose low byte 1 becomes the exit status.
    EXPECT_EXIT(
        {
            capture.start();
            WinPostMsg(0xDEAD, WM_USER, 0, 0);  // no such window
            reportWindowError(1, "WinPostMsg", "LiteWindow::postMsg", 4197);
        },
        testing::ExitedWithCode(WINERR_INVALID_HWND & 0xFF),
        "Error: Visulon Error in function WinPostMsg RC=4097/0x1001 in procedure "
        "LiteWindow::postMsg Parm=4197");
    auto boxes = capture.events("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"],
              "Error: Visulon Error in function WinPostMsg RC=4097/0x1001\nin procedure "
              "LiteWindow::postMsg Parm=4197");
}

}  // namespace
