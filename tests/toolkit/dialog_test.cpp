/*
 * Runs a dialog modally and checks, from the messages a RecordingWindow keeps, the order of
 * start-up, the result and the state left afterwards; a second run on a busy object must end the
 * process. Both tests act from the onMessage hook, because the calling thread is inside
 * modalDialogRun until the dialog is dismissed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/window.h"
#include "tests/toolkit/fatal_capture.h"
#include "tests/toolkit/recording_window.h"
#include "toolkit/lite_window.h"
#include "toolkit/messages.h"

namespace {

using testing::ElementsAre;

TEST(Dialog, ModalRunBindsOnInitDlgAndReturnsTheDismissResult) {
    RecordingWindow dialog;
    HWND seenWindow = 0;
    dialog.onMessage = [&](ULONG msg, MPARAM, MPARAM, MRESULT&) {
        if (msg == WM_INITDLG)
            seenWindow = dialog.hwnd;  // already set when bound
        // Dismissing from the bind message is what lets the outer call return, with 7 as its
        // result.
        if (msg == UM_LITE_BIND)
            dialog.dismissDlg(7);
        return false;
    };
    EXPECT_EQ(dialog.modalDialogRun(0, 0, 0), 7u);
    ASSERT_FALSE(dialog.seen->empty());
    EXPECT_EQ(dialog.seen->front().msg, WM_INITDLG);
    EXPECT_NE(seenWindow, 0u);
    EXPECT_EQ(dialog.seen->front().hwnd, seenWindow);
    EXPECT_THAT(dialog.messages(), testing::Contains(UM_LITE_BIND));
    // Done: the window is gone and the object can run again.
    EXPECT_EQ(dialog.hwnd, 0u);
    EXPECT_EQ(dialog.frame, 0u);
    EXPECT_FALSE(WinIsWindow(0, seenWindow));
}

using DialogDeathTest = testing::Test;

TEST_F(DialogDeathTest, RunningTwiceAtOnceIsFatal) {
    FatalCapture capture;
    RecordingWindow dialog;
    // The inner call is made while the outer run is still handling its bind message, so the object
    // still has a window.
    dialog.onMessage = [&](ULONG msg, MPARAM, MPARAM, MRESULT&) {
        if (msg == UM_LITE_BIND)
            dialog.modalDialogRun(0, 0, 0);
        return false;
    };
    EXPECT_EXIT(
        {
            capture.start();
            dialog.modalDialogRun(0, 0, 0);
        },
        testing::ExitedWithCode(0), "Attempt to ReInit Window");
    EXPECT_EQ(capture.output(),
              "Error: Application Error in function Attempt to ReInit Window RC=0/0x0 in "
              "procedure LiteWindow::modalDialogRun Parm=0\n");
}

}  // namespace
