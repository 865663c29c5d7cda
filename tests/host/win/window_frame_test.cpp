/*
 * Checks how windows are created, sized, subclassed and destroyed, and how a handle tells which
 * process it belongs to. Most tests open a message queue for their thread first, because window
 * creation fails without one. Window procedures add what they receive to one shared list, which a
 * test clears just before the step it wants to observe. The last two tests use the process tag
 * held in the upper bits of a handle, which can no longer be changed once a window carries it.
 */
#include <thread>

#include <gtest/gtest.h>

#include "host/event_log.h"
#include "host/sim/desktop.h"
#include "host/win/window_internal.h"
#include "host/window.h"
#include "tests/host/win/window_test_util.h"

using namespace wintest;

TEST(WindowFrame, StandardWindowWithClientAndItsDestructionOrder) {
    ThreadQueue q;
    ASSERT_TRUE(WinRegisterClass(q.hab, "Lens", recordingProc, CS_SIZEREDRAW, 4));
    ULONG flags = FCF_BORDER;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "Lens", "", 0, 0, 7, &client);
    ASSERT_NE(frame, 0u);
    ASSERT_NE(client, 0u);
    EXPECT_EQ(WinQueryWindow(client, QW_PARENT), frame);
    EXPECT_EQ(WinQueryWindow(frame, QW_PARENT), HWND_DESKTOP);
    // The id passed at creation goes to the frame; the client gets the fixed FID_CLIENT.
    EXPECT_EQ(WinQueryWindowUShort(frame, QWS_ID), 7);
    EXPECT_EQ(WinQueryWindowUShort(client, QWS_ID), FID_CLIENT);
    EXPECT_TRUE(WinQueryWindowULong(frame, QWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(host::win::isWindowShowing(client));
    char name[4];
    // Four bytes hold three characters and the terminator, so "Lens" is cut to "Len" and the
    // result counts the characters copied.
    EXPECT_EQ(WinQueryClassName(client, sizeof name, name), 3);
    EXPECT_STREQ(name, "Len");
    EXPECT_EQ(WinQueryClassName(frame, sizeof name, name), 2);
    EXPECT_STREQ(name, "#1");

    // The client follows the frame, one border inside it, and hears WM_SIZE.
    seen().clear();
    // The border takes one unit on each side: a frame of 102 by 52 leaves a client of 100 by 50 at
    // (1, 1). On the desktop that is (10 + 1, 20 + 1) = (11, 21), which both the rectangle and the
    // mapped origin must give.
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 10, 20, 102, 52, SWP_SIZE | SWP_MOVE));
    SWP pos;
    ASSERT_TRUE(WinQueryWindowPos(client, &pos));
    EXPECT_EQ(pos.x, 1);
    EXPECT_EQ(pos.cx, 100);
    EXPECT_EQ(pos.cy, 50);
    // Moving and sizing in one call must reach the client as a single WM_SIZE, with the new width
    // and height packed in mp2.
    ASSERT_EQ(messagesFor(client), std::vector<ULONG>{WM_SIZE});
    EXPECT_EQ(seen()[0].mp2, MPFROM2SHORT(100, 50));
    RECTL r;
    ASSERT_TRUE(host::win::windowRectOnDesktop(client, &r));
    EXPECT_EQ(r.xLeft, 11);
    EXPECT_EQ(r.yBottom, 21);
    POINTL pt{0, 0};
    ASSERT_TRUE(WinMapWindowPoints(client, HWND_DESKTOP, &pt, 1));
    EXPECT_EQ(pt.x, 11);
    EXPECT_EQ(pt.y, 21);

    // The client records already because its class was registered with the recording procedure.
    // The frame belongs to a system class and has to be subclassed before its WM_DESTROY shows up
    // in the list.
    WinSubclassWindow(frame, recordingProc);
    std::vector<HWND> destroyed;
    // The listener holds a reference to the local vector, so it must be removed before this test
    // returns.
    int listener = host::win::addDestroyListener([&](HWND h) { destroyed.push_back(h); });
    seen().clear();
    ASSERT_TRUE(WinDestroyWindow(frame));
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].hwnd, client);  // the client hears WM_DESTROY first
    EXPECT_EQ(seen()[0].msg, WM_DESTROY);
    EXPECT_EQ(seen()[1].hwnd, frame);
    host::win::removeDestroyListener(listener);
    // Listeners are told in the same order as the procedures, the child before its parent.
    EXPECT_EQ(destroyed, (std::vector<HWND>{client, frame}));
    EXPECT_FALSE(WinIsWindow(q.hab, client));
    EXPECT_FALSE(WinIsWindow(q.hab, frame));
    EXPECT_FALSE(host::log::events("own-window-destroyed").empty());
}

TEST(WindowFrame, CreationFailuresLeaveNothingBehind) {
    ULONG flags = 0;
    // No queue on this thread yet.
    EXPECT_EQ(WinCreateStdWindow(HWND_OBJECT, 0, &flags, nullptr, "", 0, 0, 0, nullptr), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_NO_MSG_QUEUE);
    ThreadQueue q;
    // Starts as a nonzero value so that the check below can tell a client handle set to 0 from one
    // left untouched.
    HWND client = 1234;
    EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "Unknown", "", 0, 0, 0, &client), 0u);
    EXPECT_EQ(client, 0u);
    EXPECT_EQ(WinCreateStdWindow(0x12345, 0, &flags, nullptr, "", 0, 0, 0, nullptr), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HWND);
    // No object window exists after the failed calls, so none of them left a half-made frame
    // behind.
    EXPECT_EQ(WinQueryWindow(HWND_OBJECT, QW_TOP), 0u);
    EXPECT_FALSE(WinRegisterClass(q.hab, "#8", recordingProc, 0, 4));  // the system's
    EXPECT_FALSE(WinRegisterClass(q.hab, "Mine", nullptr, 0, 4));
}

TEST(WindowFrame, WindowWordsHoldAPointerInWordZeroAndRangeIsChecked) {
    ThreadQueue q;
    ASSERT_TRUE(WinRegisterClass(q.hab, "Words", recordingProc, 0, 4));
    ULONG flags = 0;
    HWND client;
    HWND frame = WinCreateStdWindow(HWND_OBJECT, 0, &flags, "Words", "", 0, 0, 0, &client);
    ASSERT_NE(frame, 0u);
    int object;
    // The client has the 4 bytes its class asked for, the frame is of a system class; word zero
    // must work the same way on both.
    for (HWND h : {client, frame}) {
        ASSERT_TRUE(WinSetWindowPtr(h, 0, &object));
        EXPECT_EQ(WinQueryWindowPtr(h, 0), &object);
        // The number replaces the pointer, as both use offset 0.
        ASSERT_TRUE(WinSetWindowULong(h, 0, 0xDEADBEEF));
        EXPECT_EQ(WinQueryWindowULong(h, 0), 0xDEADBEEFu);
    }
    // The class reserved 4 bytes, so offset 8 lies beyond them. Offset 4 gives a null pointer
    // below, as a pointer is kept at offset 0 alone.
    EXPECT_FALSE(WinSetWindowULong(client, 8, 1));
    EXPECT_EQ(WinGetLastError(0), WINERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(WinQueryWindowPtr(client, 4), nullptr);
    EXPECT_FALSE(WinSetWindowULong(0x7777, 0, 1));
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HWND);
}

TEST(WindowFrame, SubclassingReturnsThePreviousProcedureAndDefaultsAnswer) {
    ThreadQueue q;
    HWND w = objectWindow();  // already subclassed once by the helper
    PFNWP previous = WinSubclassWindow(w, WinDefWindowProc);
    EXPECT_EQ(previous, recordingProc);
    EXPECT_EQ(WinSubclassWindow(0x4321, WinDefWindowProc), nullptr);
    // This goes through the newly installed default procedure, while the direct call further down
    // must give the same answer.
    EXPECT_EQ(WinSendMsg(w, WM_HITTEST, 0, 0), HT_NORMAL);
    EXPECT_EQ(WinSendMsg(w, WM_USER, 1, 2), 0u);
    EXPECT_EQ(WinDefWindowProc(w, WM_HITTEST, 0, 0), HT_NORMAL);
    // An object window never shows, whatever its style says.
    WinShowWindow(w, TRUE);
    EXPECT_FALSE(host::win::isWindowShowing(w));
}

TEST(WindowFrame, DestroyingAnotherThreadsWindowIsRefused) {
    ThreadQueue q;
    HWND w = objectWindow();
    std::thread([w] {
        EXPECT_FALSE(WinDestroyWindow(w));
        // The last error belongs to the calling thread, so it has to be read here and not after
        // the join.
        EXPECT_EQ(WinGetLastError(0), WINERR_NOT_OWNER);
    }).join();
    EXPECT_TRUE(WinIsWindow(0, w));
}

TEST(WindowFrame, HandlesCarryTheProcessTagAndForeignOnesGoToTheHandlers) {
    ThreadQueue q;
    HWND w = objectWindow();
    EXPECT_EQ(host::windowTag(w), host::processTag());
    EXPECT_NE(host::processTag(), 0u);
    EXPECT_FALSE(host::setProcessTag(5));  // a window already carries the old tag

    // The tag sits above the low 20 bits. The formula picks a tag that is neither 0 nor our own: 5
    // gives 6, and 0xFFF wraps round to 1. The 77 is an arbitrary window number below it.
    HWND remote = ((host::processTag() % 0xFFF) + 1) << 20 | 77;
    // With no handler installed, a foreign handle is treated like a window that does not exist.
    EXPECT_FALSE(WinPostMsg(remote, WM_USER, 0, 0));
    EXPECT_FALSE(WinIsWindow(0, remote));
    std::vector<HWND> posted;
    // The first function takes posts to foreign windows, the second answers whether such a window
    // exists.
    host::setRemoteWindowHandler({[&](HWND h, ULONG, MPARAM, MPARAM) -> BOOL {
                                      posted.push_back(h);
                                      return TRUE;
                                  },
                                  [](HWND) -> BOOL { return TRUE; }});
    EXPECT_TRUE(WinPostMsg(remote, WM_USER, 0, 0));
    EXPECT_TRUE(WinIsWindow(0, remote));
    EXPECT_EQ(posted, std::vector<HWND>{remote});
    // The handler refers to the local vector, so it is taken out before that goes away.
    host::setRemoteWindowHandler({});

    // The receiving side queues for our windows only.
    EXPECT_TRUE(host::deliverPostedMessage(w, WM_USER + 9, 1, 2));
    EXPECT_FALSE(host::deliverPostedMessage(remote, WM_USER, 0, 0));
    QMSG m;
    ASSERT_TRUE(WinPeekMsg(q.hab, &m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.msg, WM_USER + 9);
}

TEST(WindowFrame, ProcessTagIsSettableBeforeTheFirstWindow) {
    // A tag has to fit in 12 bits and must not be 0, so 1 to 0xFFF is the valid range. The test
    // needs a process in which no window carries a tag yet, or the valid call below would be
    // refused as well.
    EXPECT_FALSE(host::setProcessTag(0));
    EXPECT_FALSE(host::setProcessTag(0x1000));
    ASSERT_TRUE(host::setProcessTag(0xABC));
    ThreadQueue q;
    EXPECT_EQ(host::windowTag(objectWindow()), 0xABCu);
}
