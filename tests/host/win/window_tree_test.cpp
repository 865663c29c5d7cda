/*
 * Checks the window tree and the desktop at its root: front-to-back order, hit testing, parents
 * and owners, enabling, and what the desktop reports and logs. topLevel builds the frames and
 * brings each new one to the front, so creation order decides the expected order, and enumerate
 * reads that order back as a list. Hit testing goes through hitProc, which the file-wide flag
 * transparent switches; a test that sets the flag must clear it again. The desktop tests steer the
 * simulated screen and pointer through host::sim and read the outcome through the window calls or
 * the host's event log.
 */
#include <gtest/gtest.h>

#include "host/event_log.h"
#include "host/sim/desktop.h"
#include "host/window.h"
#include "tests/host/win/window_test_util.h"

using namespace wintest;

namespace {

bool transparent = false;

// Becomes a window's procedure through the class "Hit". While transparent is set it refuses the
// hit test; every other message still goes to recordingProc.
MRESULT hitProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_HITTEST && transparent)
        return HT_TRANSPARENT;
    return recordingProc(hwnd, msg, mp1, mp2);
}

// Makes a visible frame at the given place and puts it in front of its siblings. Passing client
// also asks for a client window of class "Hit", which must have been registered before the call,
// and returns its handle there; with nullptr the frame has no client.
HWND topLevel(LONG x, LONG y, LONG cx, LONG cy, HWND* client = nullptr) {
    ULONG flags = 0;
    HWND c = 0;
    HWND f = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, client ? "Hit" : nullptr, "", 0,
                                0, 0, &c);
    WinSetWindowPos(f, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_ZORDER);
    if (client)
        *client = c;
    return f;
}

std::vector<HWND> enumerate(HWND parent) {
    std::vector<HWND> out;
    HENUM e = WinBeginEnumWindows(parent);
    // A zero handle ends the walk, so the list is empty for a parent without children.
    for (HWND h; (h = WinGetNextWindow(e));)
        out.push_back(h);
    EXPECT_TRUE(WinEndEnumWindows(e));
    return out;
}

}  // namespace

TEST(WindowTree, ZOrderEnumerationAndSiblingsRunFrontToBack) {
    ThreadQueue q;
    HWND a = topLevel(0, 0, 10, 10), b = topLevel(0, 0, 10, 10), c = topLevel(0, 0, 10, 10);
    EXPECT_EQ(enumerate(HWND_DESKTOP), (std::vector<HWND>{c, b, a}));
    EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), c);
    EXPECT_EQ(WinQueryWindow(c, QW_NEXT), b);
    EXPECT_EQ(WinQueryWindow(b, QW_PREV), c);
    EXPECT_EQ(WinQueryWindow(a, QW_NEXT), 0u);

    ASSERT_TRUE(WinSetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER));
    EXPECT_EQ(enumerate(HWND_DESKTOP), (std::vector<HWND>{a, c, b}));
    // The second argument names the window to go behind: from a, c, b the window a moves after b,
    // giving c, b, a. Naming the window itself is refused.
    ASSERT_TRUE(WinSetWindowPos(a, b, 0, 0, 0, 0, SWP_ZORDER));  // just behind b
    EXPECT_EQ(enumerate(HWND_DESKTOP), (std::vector<HWND>{c, b, a}));
    EXPECT_FALSE(WinSetWindowPos(a, a, 0, 0, 0, 0, SWP_ZORDER));

    // Destroyed windows drop out of a running enumeration.
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    WinDestroyWindow(b);
    // The enumeration began with c, b, a in view; with b gone it goes on from c to a and then ends
    // with 0. Its handle can be ended only once.
    EXPECT_EQ(WinGetNextWindow(e), c);
    EXPECT_EQ(WinGetNextWindow(e), a);
    EXPECT_EQ(WinGetNextWindow(e), 0u);
    WinEndEnumWindows(e);
    EXPECT_FALSE(WinEndEnumWindows(e));
}

TEST(WindowTree, WindowFromPointHonoursHitTestAndChildren) {
    ThreadQueue q;
    ASSERT_TRUE(WinRegisterClass(q.hab, "Hit", hitProc, 0, 4));
    HWND back = topLevel(0, 0, 200, 200);
    HWND lensClient;
    HWND lens = topLevel(50, 50, 100, 100, &lensClient);
    // The lens covers 50 to 150 both ways and the back window 0 to 200, so (60, 60) lies in both,
    // (10, 10) in the back one only and (300, 300) in neither.
    POINTL inside{60, 60}, outside{300, 300}, backOnly{10, 10};
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &inside, TRUE), lensClient);
    // FALSE stops at the desktop's direct children, so the frame answers instead of its client.
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &inside, FALSE), lens);
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &backOnly, TRUE), back);
    // Where no window lies the desktop answers; off the screen nothing does.
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &outside, TRUE), HWND_DESKTOP);
    POINTL offScreen{-1, 10};
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &offScreen, TRUE), 0u);

    // The client answers transparent: the point falls through to its frame.
    transparent = true;
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &inside, TRUE), lens);
    transparent = false;
    WinShowWindow(lens, FALSE);
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &inside, TRUE), back);
    // Looking up a child by its id does not depend on visibility: the lens is hidden by now and
    // its client is still found.
    EXPECT_EQ(WinWindowFromID(lens, FID_CLIENT), lensClient);
    EXPECT_EQ(WinWindowFromID(lens, 99), 0u);
}

TEST(WindowTree, ParentOwnerAndReparenting) {
    ThreadQueue q;
    HWND a = objectWindow(), b = objectWindow();
    EXPECT_EQ(WinQueryWindow(a, QW_PARENT), HWND_OBJECT);
    EXPECT_EQ(WinQueryWindow(a, QW_OWNER), 0u);
    ASSERT_TRUE(WinSetOwner(a, b));
    EXPECT_EQ(WinQueryWindow(a, QW_OWNER), b);
    ASSERT_TRUE(WinSetParent(b, a, FALSE));
    EXPECT_EQ(WinQueryWindow(b, QW_PARENT), a);
    EXPECT_FALSE(WinSetParent(a, b, FALSE));  // a window cannot go under its own child
    EXPECT_EQ(WinQueryWindow(a, QW_TOP), b);
    // Moves b out from under a before it is destroyed, so that a loses its owner and not a child.
    ASSERT_TRUE(WinSetParent(b, HWND_OBJECT, FALSE));
    WinDestroyWindow(b);
    EXPECT_EQ(WinQueryWindow(a, QW_OWNER), 0u);  // an owner that is gone is no owner
    EXPECT_EQ(WinQueryWindow(a, 17), 0u);
    // A result of 0 also means "no such window", as for the missing owner above; only the last
    // error tells that the code 17 was rejected.
    EXPECT_EQ(WinGetLastError(0), WINERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(WinQueryDesktopWindow(0, 0), HWND_DESKTOP);
}

TEST(WindowTree, EnablingSendsWmEnableOnlyOnAChange) {
    ThreadQueue q;
    HWND w = objectWindow();
    seen().clear();
    WinEnableWindow(w, FALSE);
    WinEnableWindow(w, FALSE);
    EXPECT_TRUE(WinQueryWindowULong(w, QWL_STYLE) & WS_DISABLED);
    WinEnableWindow(w, TRUE);
    // Three calls but two messages: disabling sends one, disabling again changes nothing, and
    // enabling sends the other.
    EXPECT_EQ(messagesFor(w), (std::vector<ULONG>{WM_ENABLE, WM_ENABLE}));
}

TEST(WindowDesktop, ScreenPointerSystemValuesAndTracking) {
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1024);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 768);
    host::sim::setScreenSize(800, 600);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 800);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER), 1);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME), 3);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER), 4);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, 999), 0);
    RECTL screen;
    ASSERT_TRUE(WinQueryWindowRect(HWND_DESKTOP, &screen));
    EXPECT_EQ(screen.xRight, 800);

    host::sim::setPointerPos(12, 34);
    POINTL p;
    ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &p));
    EXPECT_EQ(p.x, 12);
    EXPECT_EQ(p.y, 34);

    TRACKINFO ti{};
    // The rectangle is 100 wide and keeps that width while it is moved: its right edge stops at
    // the boundary's 800, which puts the left edge at 800 - 100 = 700.
    ti.rclTrack = {10, 10, 110, 60};
    ti.rclBoundary = {0, 0, 800, 600};
    EXPECT_FALSE(WinTrackRect(HWND_DESKTOP, 0, &ti));  // nothing scripted: cancelled
    host::sim::scriptTrackMove(POINTL{750, -50});
    ASSERT_TRUE(WinTrackRect(HWND_DESKTOP, 0, &ti));
    EXPECT_EQ(ti.rclTrack.xLeft, 700);  // kept inside the boundary
    EXPECT_EQ(ti.rclTrack.yBottom, 0);
    EXPECT_EQ(ti.rclTrack.xRight, 800);
    EXPECT_EQ(host::log::events("track").size(), 2u);
}

TEST(WindowDesktop, TopLevelChangesReachTheDesktopLog) {
    ThreadQueue q;
    host::log::clear();
    HWND w = topLevel(5, 6, 70, 80);
    auto changes = host::log::events("own-window");
    ASSERT_FALSE(changes.empty());
    // The last entry is the one that counts, because topLevel creates the frame first and gives it
    // its place and size afterwards.
    EXPECT_EQ(changes.back().data["hwnd"], w);
    EXPECT_EQ(changes.back().data["x"], 5);
    EXPECT_EQ(changes.back().data["cy"], 80);
    EXPECT_EQ(changes.back().data["showing"], true);
}
