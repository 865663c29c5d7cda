/*
 * Puts windows of simulated other programs on the host's desktop and checks that the ordinary
 * window calls treat them as real ones: tree and enumeration, hit testing, messages, placement,
 * coordinate mapping and drawing. The tests build a tree through one creation helper and pass the
 * handles to the Win calls. They read the outcome back from return values, from the event log or
 * from single screen pixels. The log and the desktop live outside the tests, so a test that counts
 * log events clears the log after creating its windows and before the calls it measures.
 */
#include <gtest/gtest.h>

#include "host/event_log.h"
#include "host/sim/desktop.h"
#include "host/sim/screen.h"
#include "host/window.h"
#include "tests/host/win/window_test_util.h"

using namespace wintest;
using host::sim::addForeignWindow;
using host::sim::ForeignWindowSpec;

namespace {

// A failed creation is reported under the window's name but does not stop the test, so the zero
// handle still reaches the caller. Coordinates are relative to the parent. The style needs no
// WS_VISIBLE: the windows come up visible without it.
HWND foreign(std::string name, HWND parent, LONG x, LONG y, LONG cx, LONG cy,
             std::string cls = "Frame", ULONG style = 0, USHORT id = 0, HWND owner = 0,
             std::uint32_t rgb = 0xC0C0C0) {
    ForeignWindowSpec s;
    s.rgb = rgb;
    s.parent = parent;
    s.owner = owner;
    s.id = id;
    s.className = cls;
    s.style = style;
    s.x = x;
    s.y = y;
    s.cx = cx;
    s.cy = cy;
    s.name = name;
    HWND h = addForeignWindow(s);
    EXPECT_NE(h, 0u) << name;
    return h;
}

// The loop ends at the first zero handle, and the handles stay in the order the enumeration gave
// them, so callers can compare z-order directly.
std::vector<HWND> enumerate(HWND parent) {
    std::vector<HWND> out;
    HENUM e = WinBeginEnumWindows(parent);
    for (HWND h; (h = WinGetNextWindow(e));)
        out.push_back(h);
    EXPECT_TRUE(WinEndEnumWindows(e));
    return out;
}

// The window procedure's signature is fixed and has no room for a test's own state, so the answer
// to the hit test is switched through this variable.
bool transparentLens = false;

MRESULT lensProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_HITTEST)
        return transparentLens ? HT_TRANSPARENT : HT_NORMAL;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// An editor frame at (100,100) 400x300 with a client, and inside the client a vertical and a
// horizontal scroll bar owned by the client.
struct Editor {
    // Members are initialized in declaration order, and each window needs its parent's handle, so
    // the frame must stay before the client and the client before the bars. On the desktop the
    // client starts at (110,110). The vertical bar then covers x 470 to 489 and y 130 to 389, the
    // horizontal one x 110 to 469 and y 110 to 129.
    HWND frame = foreign("editor", HWND_DESKTOP, 100, 100, 400, 300);
    HWND client = foreign("client", frame, 10, 10, 380, 280, "Client", 0, 0x8008, frame);
    HWND vbar = foreign("vbar", client, 360, 20, 20, 260, "#8", SBS_VERT, 7, client);
    HWND hbar = foreign("hbar", client, 0, 0, 360, 20, "#8", SBS_HORZ, 8, client);
};

TEST(ForeignWindows, TreeWordsAndClassNames) {
    Editor e;
    EXPECT_EQ(WinQueryWindow(e.vbar, QW_PARENT), e.client);
    EXPECT_EQ(WinQueryWindow(e.vbar, QW_OWNER), e.client);
    EXPECT_EQ(WinQueryWindow(e.frame, QW_PARENT), HWND_DESKTOP);
    EXPECT_EQ(WinQueryWindow(e.frame, QW_OWNER), 0u);
    EXPECT_EQ(WinQueryWindowUShort(e.vbar, QWS_ID), 7);
    EXPECT_EQ(WinQueryWindowUShort(e.client, QWS_ID), 0x8008);
    EXPECT_EQ(WinQueryWindowULong(e.vbar, QWL_STYLE) & SBS_VERT, SBS_VERT);
    // A horizontal bar is recognized by the missing SBS_VERT bit, as SBS_HORZ is zero.
    EXPECT_EQ(WinQueryWindowULong(e.hbar, QWL_STYLE) & SBS_VERT, 0u);
    EXPECT_NE(WinQueryWindowULong(e.hbar, QWL_STYLE) & WS_VISIBLE, 0u);

    // A 4-byte buffer holds three characters and the terminating zero.
    char name[4];
    EXPECT_EQ(WinQueryClassName(e.vbar, sizeof name, name), 2);
    EXPECT_STREQ(name, "#8");
    // The result counts the characters copied, not the full length: "Client" has six, three fit.
    EXPECT_EQ(WinQueryClassName(e.client, sizeof name, name), 3);
    EXPECT_STREQ(name, "Cli");

    // Enumeration is front to back, the newest child in front.
    EXPECT_EQ(enumerate(e.client), (std::vector<HWND>{e.hbar, e.vbar}));
    EXPECT_EQ(WinQueryWindow(e.hbar, QW_NEXT), e.vbar);
    EXPECT_EQ(WinQueryWindow(e.vbar, QW_PREV), e.hbar);
    EXPECT_EQ(WinQueryWindow(e.client, QW_TOP), e.hbar);
}

TEST(ForeignWindows, OwnWindowsComeFirstInTheDesktopsChildren) {
    ThreadQueue q;
    HWND back = foreign("back", HWND_DESKTOP, 0, 0, 50, 50);
    HWND front = foreign("front", HWND_DESKTOP, 0, 0, 50, 50);
    ULONG flags = 0;
    // Created without WS_VISIBLE, so the enumeration below also shows that hidden windows are
    // listed.
    HWND ours = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
    EXPECT_EQ(enumerate(HWND_DESKTOP), (std::vector<HWND>{ours, front, back}));
    EXPECT_EQ(host::sim::foreignWindows(), (std::vector<HWND>{front, back}));
}

TEST(ForeignWindows, WindowFromPointDescendsOrStopsAtTheTopLevelWindow) {
    Editor e;
    // Created last and as large as the screen, this window would take the on-screen points below
    // if hit testing did not skip hidden windows.
    HWND hidden = foreign("hidden", HWND_DESKTOP, 0, 0, 1024, 768);
    WinSetWindowPos(hidden, 0, 0, 0, 0, 0, SWP_HIDE);
    struct Case {
        const char* rule;
        POINTL pt;
        BOOL children;
        HWND expected;
    };
    // The first case is the point (475,210), inside the vertical bar. The same point without
    // children stops at the frame. The frame covers x 100 to 499, so 500 already belongs to the
    // desktop, while a point off the screen gives no window at all.
    const Case cases[] = {
        {"deepest window: the vertical bar", {100 + 10 + 365, 100 + 10 + 100}, TRUE, e.vbar},
        {"client where no bar is", {300, 300}, TRUE, e.client},
        {"frame border", {102, 102}, TRUE, e.frame},
        {"top-level window without children", {475, 210}, FALSE, e.frame},
        {"exclusive right edge: the desktop", {500, 200}, TRUE, HWND_DESKTOP},
        {"empty desktop", {10, 10}, TRUE, HWND_DESKTOP},
        {"off the screen", {-5, 10}, TRUE, 0},
    };
    for (const Case& c : cases) {
        POINTL pt = c.pt;
        EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &pt, c.children), c.expected) << c.rule;
    }
}

TEST(ForeignWindows, TransparentOwnWindowLetsThePointThrough) {
    ThreadQueue q;
    Editor e;
    ULONG flags = 0;
    HWND lens = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, nullptr, "", 0, 0, 0, nullptr);
    ASSERT_NE(WinSubclassWindow(lens, lensProc), nullptr);
    // The lens now covers x 250 to 349 and y 200 to 299, in front of the client at the tested
    // point.
    WinSetWindowPos(lens, HWND_TOP, 250, 200, 100, 100, SWP_MOVE | SWP_SIZE);
    POINTL pt{300, 250};
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE), lens);
    // Nothing but the WM_HITTEST answer changes here, so the different result must come from the
    // search going on behind the lens.
    transparentLens = true;
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE), e.client);
}

TEST(ForeignWindows, PostsAndSendsAreLoggedAndFailOnceClosed) {
    Editor e;
    host::log::clear();
    // The scroll command travels in the high word of mp2. SB_LINEUP is 1, which gives the 0x10000
    // expected below; the 7 is the vertical bar's id.
    EXPECT_TRUE(WinPostMsg(e.client, WM_VSCROLL, 7, MPARAM{SB_LINEUP} << 16));
    EXPECT_EQ(WinSendMsg(e.client, WM_BUTTON1DOWN, 5, 6), 0u);
    auto posts = host::log::events("post");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].data["window"], "client");
    EXPECT_EQ(posts[0].data["hwnd"], e.client);
    EXPECT_EQ(posts[0].data["msg"], WM_VSCROLL);
    EXPECT_EQ(posts[0].data["mp1"], 7);
    EXPECT_EQ(posts[0].data["mp2"], 0x10000);
    auto sends = host::log::events("send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].data["msg"], WM_BUTTON1DOWN);

    EXPECT_TRUE(WinIsWindow(0, e.vbar));
    EXPECT_TRUE(host::sim::closeForeignWindow(e.client));  // and its bars with it
    EXPECT_FALSE(WinIsWindow(0, e.vbar));
    EXPECT_FALSE(WinIsWindow(0, e.client));
    EXPECT_TRUE(WinIsWindow(0, e.frame));
    EXPECT_FALSE(WinPostMsg(e.client, WM_VSCROLL, 7, 0));
    // The refused post left no entry, so the count is still that of the first one.
    EXPECT_EQ(host::log::events("post").size(), 1u);
    EXPECT_EQ(WinBeginEnumWindows(e.client), 0u);
    EXPECT_FALSE(host::sim::closeForeignWindow(e.client));
}

TEST(ForeignWindows, SetWindowPosMovesRaisesAndFailsForAClosedWindow) {
    HWND a = foreign("a", HWND_DESKTOP, 0, 0, 100, 100);
    HWND b = foreign("b", HWND_DESKTOP, 50, 50, 100, 100);
    host::log::clear();

    // Without SWP_ZORDER and SWP_SIZE the HWND_TOP and the zero size are ignored.
    EXPECT_TRUE(WinSetWindowPos(a, HWND_TOP, 200, 300, 0, 0, SWP_MOVE));
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(a, &swp));
    EXPECT_EQ(swp.x, 200);
    EXPECT_EQ(swp.y, 300);
    EXPECT_EQ(swp.cx, 100);
    EXPECT_EQ(host::sim::foreignWindows(), (std::vector<HWND>{b, a}));  // a move keeps its place

    EXPECT_TRUE(WinSetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER));
    EXPECT_EQ(host::sim::foreignWindows(), (std::vector<HWND>{a, b}));
    // A window handle in second place puts the window directly behind that one. This is logged as
    // "zorder", while going to the top is logged as "raise".
    EXPECT_TRUE(WinSetWindowPos(a, b, 0, 0, 0, 0, SWP_ZORDER));
    EXPECT_EQ(host::sim::foreignWindows(), (std::vector<HWND>{b, a}));

    auto moves = host::log::events("move");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].data["window"], "a");
    EXPECT_EQ(moves[0].data["x"], 200);
    EXPECT_EQ(moves[0].data["y"], 300);
    ASSERT_EQ(host::log::events("raise").size(), 1u);
    EXPECT_EQ(host::log::events("zorder").size(), 1u);

    // Invalid requests change nothing.
    EXPECT_FALSE(WinSetWindowPos(a, a, 0, 0, 0, 0, SWP_ZORDER));
    // A negative width is refused as a whole.
    EXPECT_FALSE(WinSetWindowPos(a, HWND_TOP, 0, 0, -1, 5, SWP_SIZE));

    host::sim::closeForeignWindow(a);
    EXPECT_FALSE(WinSetWindowPos(a, HWND_TOP, 1, 1, 0, 0, SWP_MOVE | SWP_ZORDER));
    EXPECT_FALSE(WinQueryWindowPos(a, &swp));
    EXPECT_EQ(host::log::events("move").size(), 1u);
}

TEST(ForeignWindows, MapWindowPointsAndTheDesktopsOwnPosition) {
    Editor e;
    POINTL pt{5, 6};
    ASSERT_TRUE(WinMapWindowPoints(e.vbar, HWND_DESKTOP, &pt, 1));
    EXPECT_EQ(pt.x, 100 + 10 + 360 + 5);
    EXPECT_EQ(pt.y, 100 + 10 + 20 + 6);
    // Continues with the desktop point (475,136) from above: less the client's origin (110,110)
    // that is (365,26).
    ASSERT_TRUE(WinMapWindowPoints(HWND_DESKTOP, e.client, &pt, 1));
    EXPECT_EQ(pt.x, 365);
    EXPECT_EQ(pt.y, 26);

    host::sim::setScreenSize(800, 600);
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(HWND_DESKTOP, &swp));
    EXPECT_EQ(swp.x, 0);
    EXPECT_EQ(swp.cx, 800);
    EXPECT_EQ(swp.cy, 600);
}

TEST(ForeignWindows, ShowOnTheScreenInZOrderClippedToTheirParents) {
    host::sim::setDesktopBackground(0x000000);
    HWND red = foreign("red", HWND_DESKTOP, 0, 0, 100, 100, "F", 0, 0, 0, 0xFF0000);
    HWND green = foreign("green", HWND_DESKTOP, 50, 0, 100, 100, "F", 0, 0, 0, 0x00FF00);
    // A child reaching past its parent's right edge is cut there.
    foreign("blue", red, 90, 10, 50, 10, "F", 0, 0, 0, 0x0000FF);
    // Reads a rectangle of one pixel afresh at each call, so it shows the windows as they stand at
    // that moment.
    auto pel = [](LONG x, LONG y) {
        return host::sim::screenPixels({x, y, x + 1, y + 1}).at(0, 0);
    };
    EXPECT_EQ(pel(10, 50), 0xFF0000u);
    EXPECT_EQ(pel(60, 50), 0x00FF00u);  // green is in front
    EXPECT_EQ(pel(95, 15), 0x00FF00u);  // so is it over red's child
    EXPECT_EQ(pel(200, 50), 0x000000u);

    // Raising red brings its child along, which is why blue appears at (95,15) without being moved
    // itself.
    WinSetWindowPos(red, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    EXPECT_EQ(pel(60, 50), 0xFF0000u);
    EXPECT_EQ(pel(95, 15), 0x0000FFu);
    EXPECT_EQ(pel(110, 15), 0x00FF00u);  // outside red: clipped

    host::sim::closeForeignWindow(red);
    EXPECT_EQ(pel(10, 50), 0x000000u);
    EXPECT_EQ(pel(60, 50), 0x00FF00u);
    WinSetWindowPos(green, HWND_TOP, 0, 0, 0, 0, SWP_HIDE);
    EXPECT_EQ(pel(60, 50), 0x000000u);
}

}  // namespace
