/*
 * Checks modal dialogs, message boxes, string loading and shell objects through the public Win
 * calls. The dialog test queues its messages first and then enters the modal loop, which has to
 * work through them on the same thread. The other tests set a host configuration where they need
 * one, make the call, and judge it by its return value together with the event log or the captured
 * standard error. Capturing therefore has to begin before the call that writes.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "host/event_log.h"
#include "host/host_config.h"
#include "host/window.h"
#include "tests/host/win/window_test_util.h"

using namespace wintest;

namespace {

// Carries the creation parameter from the dialog procedure out to the test.
MPARAM initParams = 0;

// WM_USER is the test's way to end the modal loop with a result of its choice, passed in mp1. Both
// handled messages still go on to the default procedure.
MRESULT dialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG)
        initParams = mp2;
    if (msg == WM_USER)
        WinDismissDlg(hwnd, static_cast<ULONG>(mp1));
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

}  // namespace

TEST(WindowDialog, InitGetsTheParamsAndTheModalLoopReturnsTheDismissResult) {
    ThreadQueue q;
    int params;
    HWND dlg = WinCreateDlg(HWND_DESKTOP, 0, dialogProc, "Dialog", &params);
    ASSERT_NE(dlg, 0u);
    // No message loop has run yet, so WM_INITDLG must have been delivered inside WinCreateDlg.
    EXPECT_EQ(initParams, reinterpret_cast<MPARAM>(&params));
    HWND other = objectWindow();
    WinPostMsg(other, WM_USER + 1, 0, 0);  // other windows keep being served meanwhile
    // Queued after the other window's message, so the loop has to dispatch that one before it
    // reaches the dismissal.
    WinPostMsg(dlg, WM_USER, 77, 0);
    // Posted messages have not been dispatched yet, so this drops just what was recorded while the
    // windows were created.
    seen().clear();
    EXPECT_EQ(WinProcessDlg(dlg), 77u);
    EXPECT_EQ(messagesFor(other), std::vector<ULONG>{WM_USER + 1});
    // Dismissing hides the dialog but does not destroy it, which is why the same handle can be
    // processed again below.
    EXPECT_FALSE(WinQueryWindowULong(dlg, QWL_STYLE) & WS_VISIBLE);

    // WM_CLOSE through the default dialog procedure cancels; a quit ends the loop and stays.
    WinPostMsg(dlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(WinProcessDlg(dlg), DID_CANCEL);
    WinPostMsg(other, WM_QUIT, 0, 0);
    EXPECT_EQ(WinProcessDlg(dlg), 0u);
    QMSG m;
    // FALSE shows that the modal loop left the WM_QUIT in the queue. Had it been swallowed, this
    // call would block.
    EXPECT_FALSE(WinGetMsg(q.hab, &m, 0, 0, 0));
    // An unknown handle gives 0 just as a quit does; the last error is what tells them apart.
    EXPECT_EQ(WinProcessDlg(0x999), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HWND);
}

TEST(WindowDialog, MessageBoxIsLoggedAndAnsweredCancel) {
    EXPECT_EQ(
        WinMessageBox(HWND_DESKTOP, 0, "Error: x\nin procedure y", "Fatal Error", 0, MB_CANCEL),
        MBID_CANCEL);
    auto boxes = host::log::events("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].data["text"], "Error: x\nin procedure y");
    EXPECT_EQ(boxes[0].data["caption"], "Fatal Error");
    EXPECT_EQ(boxes[0].data["style"], MB_CANCEL);
}

// With simulated off, the box becomes one line, the caption in brackets and then the text, and
// leaves no event in the log. The answer is still cancel, without waiting for a user.
TEST(WindowDialog, MessageBoxOnTheRealHostGoesToStandardError) {
    host::HostConfig real;
    real.simulated = false;
    host::setHostConfig(real);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "text", "Fatal Error", 0, MB_CANCEL), MBID_CANCEL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Fatal Error] text\n");
    EXPECT_TRUE(host::log::events("messagebox").empty());
}

TEST(WindowDialog, LoadStringFindsNothingAndEmptiesTheBuffer) {
    char buffer[8] = "old";
    EXPECT_EQ(WinLoadString(0, 0, 1, sizeof buffer, buffer), 0);
    EXPECT_EQ(buffer[0], '\0');
    // With a length of 0 there is no room even for the terminator, so the null buffer must not be
    // written to.
    EXPECT_EQ(WinLoadString(0, 0, 1, 0, nullptr), 0);
}

TEST(ShellObjects, ConfiguredObjectsAreFoundAndTheirOpeningLogged) {
    host::HostConfig config;
    // Entries are separated by semicolons, and the blanks around them are dropped. The middle one
    // has no "=", so it is reported by name, and the entry after it must still be found.
    config.shellObjects =
        " <DKSTK_MOUSE>=/usr/bin/settings --page mouse ; bad; <DK_MOUSE>=/bin/true";
    host::setHostConfig(config);
    // The complaint comes from the first query and not from setting the configuration, so
    // capturing starts here.
    testing::internal::CaptureStderr();
    HOBJECT stick = WinQueryObject("<DKSTK_MOUSE>");
    std::string complaint = testing::internal::GetCapturedStderr();
    EXPECT_NE(complaint.find("\"bad\""), std::string::npos);
    EXPECT_NE(stick, 0u);
    EXPECT_NE(WinQueryObject("<DK_MOUSE>"), 0u);
    EXPECT_EQ(WinQueryObject("<NONE>"), 0u);
    // Handle 0 is refused and must not be logged either: the count of one below would show it.
    EXPECT_FALSE(WinOpenObject(0, 0, TRUE));

    ASSERT_TRUE(WinOpenObject(stick, 0, TRUE));
    auto opened = host::log::events("open-object");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].data["id"], "<DKSTK_MOUSE>");
    EXPECT_EQ(opened[0].data["command"], "/usr/bin/settings --page mouse");
    EXPECT_EQ(opened[0].data["run"], false);  // the simulated host only logs
}

TEST(ShellObjects, RunningACommandTakesNoShell) {
    // A shell would expand the $ and run the second command; execvp gets it as one argument.
    host::HostConfig config;
    config.shellObjects = "<X>=/definitely/missing/tool $HOME && touch x";
    config.runShellObjects = true;
    host::setHostConfig(config);
    HOBJECT x = WinQueryObject("<X>");
    testing::internal::CaptureStderr();
    // The program does not exist, so the call has to notice the failed start and report FALSE. The
    // attempt is still logged, with "run" false.
    EXPECT_FALSE(WinOpenObject(x, 0, TRUE));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not run"), std::string::npos);
    EXPECT_EQ(host::log::events("open-object")[0].data["run"], false);
}

TEST(ShellObjects, NoneAreConfiguredByDefault) {
    // A value inherited from the environment of the test run would otherwise count as
    // configuration.
    unsetenv("AMBIDEX_SHELL_OBJECTS");
    EXPECT_EQ(WinQueryObject("<DKSTK_MOUSE>"), 0u);
}
