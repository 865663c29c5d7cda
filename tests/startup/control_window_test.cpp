// The control window: a stop sets the flags and pauses once; anything else does nothing.
#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/window.h"
#include "startup/entry/control_window.h"
#include "startup/settings/server_settings.h"
#include "startup/settings/shared_instance_data.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

struct ControlWindowTest : ::testing::Test {
    void SetUp() override {
        host::clock::setScale(20);  // the one-second pause passes in 50 ms
        ASSERT_TRUE(LiteWindowResources::threadInit(false));
    }
    void TearDown() override { LiteWindowResources::threadTerm(); }
};

}  // namespace

TEST_F(ControlWindowTest, PublishesItsHandle) {
    ControlWindow control;
    ASSERT_NE(control.hwnd, 0u);
    EXPECT_EQ(sharedWord(sharedInstanceData().serverControlWindow).load(), control.hwnd);
    EXPECT_TRUE(WinIsWindow(0, control.hwnd));
}

TEST_F(ControlWindowTest, SecondStopOnlyEndsTheLoopAgain) {
    ControlWindow control;
    WinPostMsg(control.hwnd, UM_SERVER_QUIT, 0, 0);
    WinPostMsg(control.hwnd, UM_SERVER_QUIT, 0, 0);
    ULONG start = host::clock::now();
    EXPECT_EQ(LiteWindow::messageLoop(), 0);  // ends at the first stop's WM_QUIT
    ULONG elapsed = host::clock::now() - start;
    EXPECT_GE(elapsed, 1000u);
    EXPECT_LT(elapsed, 1900u) << "the pause was taken twice";
    EXPECT_EQ(Settings.stopRequested, 1u);
    EXPECT_EQ(Settings.takeInputStopRequest(), 1u);
    EXPECT_EQ(LiteWindow::drainMessages(), WM_QUIT);  // the second stop's
    EXPECT_EQ(LiteWindow::drainMessages(), 0u);
}

TEST_F(ControlWindowTest, OtherMessagesAreAnsweredWithZeroAndDoNothing) {
    ControlWindow control;
    EXPECT_EQ(LiteWindow::drainMessages(), 0u);  // the binding message
    // The default procedure would end the loop on WM_CLOSE; this window must not.
    EXPECT_EQ(WinSendMsg(control.hwnd, WM_CLOSE, 0, 0), 0u);
    EXPECT_EQ(WinSendMsg(control.hwnd, WM_USER + 5, 1, 2), 0u);
    EXPECT_EQ(LiteWindow::drainMessages(), 0u);
    EXPECT_TRUE(WinIsWindow(0, control.hwnd));
    EXPECT_EQ(Settings.stopRequested, 0u);
    EXPECT_EQ(Settings.takeInputStopRequest(), 0u);
}
