/*
 * Checks how a LiteWindow object and its host window are tied together and parted again, and how
 * the message loops treat the queue. Making a window posts a bind message; until that is
 * dispatched, the window has no object pointer and sent messages pass the object by. Tests of a
 * bound window therefore create it, drain the queue, then act and read what the RecordingWindow
 * has seen. Misuse and failing host calls end the process, so those cases run in death-test
 * children.
 */
#include "toolkit/lite_window.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/window.h"
#include "tests/toolkit/fatal_capture.h"
#include "tests/toolkit/recording_window.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

using testing::ElementsAre;

constexpr ULONG WM_PROBE = WM_USER + 7;

TEST(LiteWindowBinding, BindMessageIsTheFirstTheObjectSees) {
    RecordingWindow w;
    w.objectWindowInit();
    ASSERT_NE(w.hwnd, 0u);
    EXPECT_EQ(w.hwnd, w.frame);
    EXPECT_EQ(w.client, 0u);

    // Not bound until the posted bind message arrives: sent messages get default handling.
    w.sendMsg(WM_PROBE, 1, 0);
    EXPECT_TRUE(w.seen->empty());

    EXPECT_EQ(LiteWindow::drainMessages(), 0u);
    ASSERT_FALSE(w.seen->empty());
    EXPECT_EQ(w.seen->front().msg, UM_LITE_BIND);
    // The cast to the base comes first because the bind message and the window pointer carry a
    // LiteWindow address, which may differ from that of the derived object.
    EXPECT_EQ(w.seen->front().mp1, reinterpret_cast<MPARAM>(static_cast<LiteWindow*>(&w)));
    EXPECT_EQ(WinQueryWindowPtr(w.hwnd, 0), static_cast<LiteWindow*>(&w));

    w.sendMsg(WM_PROBE, 2, 0);
    EXPECT_EQ(w.seen->back().msg, WM_PROBE);
}

TEST(LiteWindowBinding, ZeroBindParameterBindsNothingAndALateBindIsPassedOn) {
    RecordingWindow w;
    w.objectWindowInit();
    // Sent, not posted, so it is handled at once, ahead of the toolkit's own bind message still in
    // the queue.
    w.sendMsg(UM_LITE_BIND, 0, 0);
    EXPECT_EQ(WinQueryWindowPtr(w.hwnd, 0), nullptr);
    EXPECT_TRUE(w.seen->empty());

    LiteWindow::drainMessages();
    w.sendMsg(UM_LITE_BIND, 0, 0);  // already bound: an ordinary message for the object
    EXPECT_THAT(w.messages(), ElementsAre(UM_LITE_BIND, UM_LITE_BIND));
    EXPECT_EQ(WinQueryWindowPtr(w.hwnd, 0), static_cast<LiteWindow*>(&w));
}

TEST(LiteWindowBinding, OnlyALiveObjectOfThatWindowIsBound) {
    // A bind message may come from anyone who can post (another process too): an address
    // that is no window object, or the object of another window, binds nothing.
    RecordingWindow w;
    w.objectWindowInit();
    RecordingWindow other;
    other.objectWindowInit();
    long notAnObject = 0;
    w.sendMsg(UM_LITE_BIND, reinterpret_cast<MPARAM>(&notAnObject), 0);
    w.sendMsg(UM_LITE_BIND, reinterpret_cast<MPARAM>(static_cast<LiteWindow*>(&other)), 0);
    EXPECT_EQ(WinQueryWindowPtr(w.hwnd, 0), nullptr);
    EXPECT_TRUE(w.seen->empty());
    EXPECT_TRUE(other.seen->empty());

    LiteWindow::drainMessages();  // the toolkit's own bind messages
    EXPECT_EQ(WinQueryWindowPtr(w.hwnd, 0), static_cast<LiteWindow*>(&w));
    EXPECT_EQ(WinQueryWindowPtr(other.hwnd, 0), static_cast<LiteWindow*>(&other));
}

TEST(LiteWindowBinding, PostsFromAnotherThreadReachTheObject) {
    RecordingWindow w;
    w.objectWindowInit();
    LiteWindow::drainMessages();
    // The thread only queues: the handlers run in the drain below, on the test's thread after the
    // join, so the list is filled without a race. One bind and 50 posts make 51 entries, the last
    // with parameter 49.
    std::thread([&] {
        for (int i = 0; i < 50; ++i)
            w.postMsg(UM_DEVICE_MOTION, i, 0);
    }).join();
    EXPECT_EQ(LiteWindow::drainMessages(), 0u);
    ASSERT_EQ(w.seen->size(), 51u);
    EXPECT_EQ(w.seen->back().mp1, 49u);
}

TEST(LiteWindowLifecycle, HostDestroyingTheFrameResetsTheObject) {
    RecordingWindow w;
    w.objectWindowInit();
    LiteWindow::drainMessages();
    // Kept because the object clears its own handle during the destruction.
    const HWND first = w.frame;

    ASSERT_TRUE(WinDestroyWindow(first));
    EXPECT_EQ(w.seen->back().msg, WM_DESTROY);
    EXPECT_EQ(w.frame, 0u);
    EXPECT_EQ(w.hwnd, 0u);

    w.objectWindowInit();  // not a re-initialisation any more
    EXPECT_NE(w.hwnd, 0u);
    LiteWindow::drainMessages();
    EXPECT_EQ(w.seen->back().msg, UM_LITE_BIND);
}

TEST(LiteWindowLifecycle, DestroyWindowReturnsToTheNoWindowState) {
    RecordingWindow w;
    w.objectWindowInit();
    LiteWindow::drainMessages();
    const HWND frame = w.frame;
    w.destroyWindow();
    EXPECT_FALSE(WinIsWindow(LiteWindowResources::anchorBlock(), frame));
    EXPECT_EQ(w.hwnd, 0u);
    EXPECT_EQ(w.frame, 0u);
    w.destroyWindow();  // nothing left to destroy
}

TEST(LiteWindowLifecycle, DestructorUnbindsBeforeDestroying) {
    // Lives outside the block so that the messages can be read after the object has gone.
    std::vector<SeenMessage> seen;
    HWND frame = 0;
    {
        RecordingWindow w(&seen);
        w.objectWindowInit();
        LiteWindow::drainMessages();
        frame = w.frame;
    }
    // The WM_DESTROY of the destruction went to the default procedure, not the object.
    for (const auto& m : seen)
        EXPECT_NE(m.msg, WM_DESTROY);
    EXPECT_FALSE(WinIsWindow(LiteWindowResources::anchorBlock(), frame));
}

TEST(LiteWindowLifecycle, WindowLessObjectTouchesNoHost) {
    {
        // The inner block makes the destructor run before the checks, so they cover it too.
        RecordingWindow w;
        w.setParent(0xBAD);  // only recorded while there is no window
        w.setOwner(0xBAD);
        EXPECT_EQ(w.parent, 0xBADu);
    }
    // No window call failed on a zero handle, and nothing asked for this thread's resources.
    EXPECT_EQ(WinGetLastError(0), 0u);
    EXPECT_EQ(LiteWindowResources::guard(), 0u);
}

TEST(LiteWindowLifecycle, RecordedParentIsUsedWhenTheWindowIsMade) {
    RecordingWindow parentWindow;
    parentWindow.windowInit("parent", 0, 0, nullptr, 0);
    RecordingWindow child;
    // Set before the child has a window, so it is only recorded; windowInit has to apply it.
    child.setParent(parentWindow.frame);
    child.windowInit("child", 0, 0, nullptr, 0);
    EXPECT_EQ(WinQueryWindow(child.frame, QW_PARENT), parentWindow.frame);
}

TEST(LiteWindowLifecycle, ClientWindowGetsTheBindAndRecordsBorders) {
    RecordingWindow w;
    // With a client class the object is tied to the client, not the frame, which is why hwnd
    // differs from frame here and equals it after objectWindowInit.
    w.windowInit("lens", FCF_BORDER, 0, "LiteTestClient", 0);
    ASSERT_NE(w.client, 0u);
    EXPECT_EQ(w.hwnd, w.client);
    EXPECT_NE(w.frame, w.client);
    EXPECT_EQ(w.borderWidth, WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER));
    EXPECT_EQ(w.borderHeight, WinQuerySysValue(HWND_DESKTOP, SV_CYBORDER));
    LiteWindow::drainMessages();
    ASSERT_FALSE(w.seen->empty());
    EXPECT_EQ(w.seen->front().msg, UM_LITE_BIND);
    EXPECT_EQ(w.seen->front().hwnd, w.client);
}

using LiteWindowDeathTest = testing::Test;

TEST_F(LiteWindowDeathTest, SecondObjectWindowInitIsFatalWithStatusZero) {
    FatalCapture capture;
    // The child works on its own copy of w, so in the test process it never gets a window. The
    // reported code is 0, and so is the exit status, even though the report is fatal.
    RecordingWindow w;
    EXPECT_EXIT(
        {
            capture.start();
            w.objectWindowInit();
            w.objectWindowInit();
        },
        testing::ExitedWithCode(0), "Attempt to ReInit Window");
    EXPECT_EQ(capture.output(),
              "Error: Application Error in function Attempt to ReInit Window RC=0/0x0 in "
              "procedure LiteWindow::objectWindowInit Parm=0\n");
    EXPECT_EQ(capture.events("messagebox").size(), 1u);
}

TEST_F(LiteWindowDeathTest, FailingHostCallEndsWithTheLastErrorAsStatus) {
    FatalCapture capture;
    // setOwner only records the handle while there is no window, so w needs one for the host call
    // to be made. The stale handle comes from a window destroyed just before; error 4097, 0x1001,
    // leaves status 1.
    RecordingWindow w;
    EXPECT_EXIT(
        {
            capture.start();
            RecordingWindow gone;
            gone.objectWindowInit();
            const HWND stale = gone.frame;
            gone.destroyWindow();
            w.objectWindowInit();
            w.setOwner(stale);
        },
        testing::ExitedWithCode(WINERR_INVALID_HWND & 0xFF),
        "Error: Visulon Error in function WinSetOwner RC=4097/0x1001 in procedure "
        "LiteWindow::setOwner Parm=0");
    EXPECT_EQ(capture.events("messagebox").size(), 1u);
}

// An ordinary destruction sends WM_DESTROY to the object, which then clears hwnd, and postMsg
// would have no stale handle to fail on.
TEST_F(LiteWindowDeathTest, PostToADestroyedWindowIsFatal) {
    RecordingWindow w;
    EXPECT_EXIT(
        {
            w.objectWindowInit();
            // Unbound first, so the object keeps the stale handle a late poster would hold.
            WinSetWindowPtr(w.hwnd, 0, nullptr);
            WinDestroyWindow(w.frame);
            w.postMsg(UM_DEVICE_MOTION, 0, 0);
        },
        testing::ExitedWithCode(WINERR_INVALID_HWND & 0xFF),
        "in function WinPostMsg RC=4097/0x1001 in procedure LiteWindow::postMsg Parm=4197");
}

TEST(LiteWindowLoops, DrainMessagesStopsAtQuitAndNeverWaits) {
    RecordingWindow w;
    w.objectWindowInit();
    EXPECT_EQ(LiteWindow::drainMessages(), 0u);  // the bind only
    EXPECT_EQ(LiteWindow::drainMessages(), 0u);  // empty: at once

    w.postMsg(WM_PROBE, 1, 0);
    w.postMsg(WM_PROBE, 2, 0);
    // The quit ends the drain and is itself taken off the queue; the probe posted after it stays
    // for the next drain.
    w.postMsg(WM_QUIT, 0, 0);
    w.postMsg(WM_PROBE, 3, 0);
    EXPECT_EQ(LiteWindow::drainMessages(), WM_QUIT);
    EXPECT_THAT(w.messages(), ElementsAre(UM_LITE_BIND, WM_PROBE, WM_PROBE));
    // Peeking leaves the message in the queue: the drain that follows still delivers it.
    EXPECT_TRUE(w.peekMsg(WM_PROBE, 0));  // the one behind the quit is still queued
    EXPECT_EQ(LiteWindow::drainMessages(), 0u);
    EXPECT_EQ(w.seen->back().mp1, 3u);
    EXPECT_FALSE(w.peekMsg(WM_PROBE, 0));
}

TEST(LiteWindowLoops, MessageLoopDispatchesUntilQuit) {
    RecordingWindow w;
    w.objectWindowInit();
    // The quit is posted from the handler, so the loop must have dispatched the probe to end at
    // all.
    w.onMessage = [&](ULONG msg, MPARAM, MPARAM, MRESULT&) {
        if (msg == WM_PROBE)
            w.postMsg(WM_QUIT, 0, 0);
        return false;
    };
    w.postMsg(WM_PROBE, 0, 0);
    EXPECT_EQ(LiteWindow::messageLoop(), 0);
    EXPECT_THAT(w.messages(), ElementsAre(UM_LITE_BIND, WM_PROBE));
    EXPECT_FALSE(w.peekMsg(WM_QUIT, 0));
}

TEST(LiteWindowStatics, ModuleHandleAndLoadStringFailCleanly) {
    EXPECT_EQ(LiteWindow::moduleHandle(nullptr), 0u);
    EXPECT_EQ(LiteWindow::moduleHandle(""), 0u);
    // Filled beforehand, so that the check shows the failed load itself wrote the terminator.
    char buffer[16] = "leftover";
    EXPECT_FALSE(LiteWindow::loadString(4711, buffer, sizeof buffer, 0));
    EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
