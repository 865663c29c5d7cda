/*
 * Checks how WM_PAINT and WM_TIMER, which no test posts itself, take their turn among posted
 * messages in a thread's queue. Each test opens a ThreadQueue before it creates a window and hands
 * its q.hab to the queue calls. Time comes from the host clock: some tests step it with
 * host::clock::advance, and one speeds it up so that a blocking wait stays short. A peek that
 * finds nothing is a result too, since PM_REMOVE takes what it finds and the next peek shows
 * whether anything is still due.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/kernel/clock_test_api.h"
#include "host/win/window_internal.h"
#include "host/window.h"
#include "tests/host/win/window_test_util.h"

using namespace wintest;

namespace {

// A visible top-level frame without a client, recording its messages.
HWND shownFrame() {
    ULONG flags = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
    WinSubclassWindow(frame, recordingProc);
    // Subclassing comes first so that the messages of sizing and showing are recorded too. Without
    // SWP_MOVE the zero position is ignored.
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 50, 50, SWP_SIZE | SWP_SHOW);
    return frame;
}

}  // namespace

TEST(WindowPaint, PaintComesOnlyWhenTheQueueIsOtherwiseEmptyAndUntilPainted) {
    ThreadQueue q;
    HWND w = shownFrame();
    QMSG m;
    // Showing it made it invalid; nothing else waits, so WM_PAINT comes.
    ASSERT_TRUE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.msg, WM_PAINT);
    // Taking WM_PAINT off the queue does not make the window valid; only painting does, so the
    // message can come again below.
    EXPECT_TRUE(host::win::isInvalid(w));

    WinPostMsg(w, WM_USER, 1, 0);
    WinPostMsg(w, WM_USER, 2, 0);
    ASSERT_TRUE(WinGetMsg(q.hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, WM_USER);
    ASSERT_TRUE(WinGetMsg(q.hab, &m, 0, 0, 0));
    EXPECT_EQ(m.mp1, 2u);
    ASSERT_TRUE(WinGetMsg(q.hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, WM_PAINT);
    // Dispatching it to the default procedure counts as painting: no further WM_PAINT.
    WinDispatchMsg(q.hab, &m);
    EXPECT_FALSE(host::win::isInvalid(w));
    EXPECT_FALSE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));

    ASSERT_TRUE(WinInvalidateRect(w, nullptr, TRUE));
    // The filter lets only WM_PAINT for this window through, and PM_NOREMOVE leaves the queue as
    // it was. The empty peek after markValid therefore comes from the window being valid, not from
    // a message already taken.
    ASSERT_TRUE(WinPeekMsg(q.hab, &m, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    host::win::markValid(w);
    EXPECT_FALSE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_NOREMOVE));

    // A hidden window is never painted; WinUpdateWindow paints at once.
    WinShowWindow(w, FALSE);
    WinInvalidateRect(w, nullptr, TRUE);
    EXPECT_FALSE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_NOREMOVE));
    WinShowWindow(w, TRUE);
    // Cleared after showing, so that the list below holds just what WinUpdateWindow delivers
    // straight to the window procedure, with no queue call between.
    seen().clear();
    ASSERT_TRUE(WinUpdateWindow(w));
    EXPECT_EQ(messagesFor(w), std::vector<ULONG>{WM_PAINT});
    EXPECT_FALSE(host::win::isInvalid(w));
}

TEST(WindowTimer, FiresWhenDueKeepsOnePendingAndStops) {
    ThreadQueue q;
    HWND w = objectWindow();
    ASSERT_EQ(WinStartTimer(q.hab, w, 1, 1000), 1u);
    QMSG m;
    EXPECT_FALSE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));  // not due yet
    host::clock::advance(1000);
    ASSERT_TRUE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.msg, WM_TIMER);
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.mp1, 1u);
    EXPECT_FALSE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));  // the next one is a period away

    // Overdue for several periods still gives one WM_TIMER, and posted messages go first.
    host::clock::advance(5000);
    // Posted after the timer fell due, yet fetched first: the order follows the kind of message,
    // not its age.
    WinPostMsg(w, WM_USER, 0, 0);
    ASSERT_TRUE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.msg, WM_USER);
    ASSERT_TRUE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.msg, WM_TIMER);
    EXPECT_FALSE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));

    ASSERT_TRUE(WinStopTimer(q.hab, w, 1));
    EXPECT_FALSE(WinStopTimer(q.hab, w, 1));
    // Three more periods pass, so a timer that had survived WinStopTimer would show here.
    host::clock::advance(3000);
    EXPECT_FALSE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));
}

TEST(WindowTimer, ABlockedGetMsgWakesWhenTheTimerIsDue) {
    host::clock::setScale(100);  // a host second is 10 real milliseconds
    ThreadQueue q;
    HWND w = objectWindow();
    // Read before the timer starts, so the difference checked at the end cannot come out below the
    // full period of 1000.
    ULONG start = host::clock::now();
    ASSERT_TRUE(WinStartTimer(q.hab, w, 4, 1000));
    QMSG m;
    ASSERT_TRUE(WinGetMsg(q.hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, WM_TIMER);
    EXPECT_EQ(m.mp1, 4u);
    EXPECT_GE(host::clock::now() - start, 1000u);
}

TEST(WindowTimer, TimersOfADestroyedWindowStopAndBadArgumentsFail) {
    ThreadQueue q;
    HWND w = objectWindow();
    // A period of 0 is due without any advance of the clock, as the queue timer below shows. Had
    // this timer outlived its window, the peek after WinDestroyWindow would find it.
    ASSERT_TRUE(WinStartTimer(q.hab, w, 2, 0));
    EXPECT_EQ(WinStartTimer(q.hab, w, 0, 10), 0u);
    EXPECT_EQ(WinStartTimer(q.hab, 0x5555, 1, 10), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HWND);
    EXPECT_EQ(WinStartTimer(0, w, 1, 10), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HAB);
    WinDestroyWindow(w);
    QMSG m;
    EXPECT_FALSE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));
    // A queue timer (no window) gets an id of its own.
    ULONG id = WinStartTimer(q.hab, 0, 0, 0);
    EXPECT_NE(id, 0u);
    ASSERT_TRUE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.msg, WM_TIMER);
    EXPECT_EQ(m.mp1, id);
    EXPECT_EQ(m.hwnd, 0u);
}

TEST(WindowTimer, ATimerStartedFromAnotherThreadWakesTheWaitingOwner) {
    ThreadQueue q;
    HWND w = objectWindow();
    HAB hab = q.hab;
    std::thread other([&] {
        // The pause gives the owner time to block in WinGetMsg with no timer set, so the start has
        // to wake it. The message goes to the thread that owns the window, not to the one that
        // started the timer.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        HAB mine = WinInitialize(0);
        EXPECT_EQ(WinStartTimer(mine, w, 3, 5), 3u);
        WinTerminate(mine);
    });
    QMSG m;
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, WM_TIMER);
    EXPECT_EQ(m.mp1, 3u);
    other.join();
}
