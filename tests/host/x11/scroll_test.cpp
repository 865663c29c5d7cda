// Scroll messages posted to real X clients become wheel clicks: xterm and a GTK window scroll
// by lines and pages, proved by their pixels; the corners of both coordinate systems meet.
#include <fstream>

#include "host/x11/coords.h"
#include "tests/host/x11/desktop_fixture.h"

namespace {

using xvfb::kHeight;
using xvfb::kWidth;

TEST(X11Coordinates, CornersAndRectanglesFlipBetweenTheTwoOrigins) {
    struct Case {
        // The X point, with y counted down from the top; desktop holds the same pel with y counted
        // up from the bottom.
        int x, y;
        POINTL desktop;
    };
    // The expected values are written out for a kHeight of 768: X row 0 becomes 768 - 1 - 0 = 767,
    // and row 767 becomes 0. Another kHeight needs other numbers here.
    const Case corners[] = {
        {0, 0, {0, 767}}, {1023, 0, {1023, 767}}, {0, 767, {0, 0}}, {1023, 767, {1023, 0}}};
    for (const Case& c : corners) {
        const POINTL d = host::x11::toDesktop(c.x, c.y, kHeight);
        EXPECT_EQ(d.x, c.desktop.x);
        EXPECT_EQ(d.y, c.desktop.y);
        const POINTL back = host::x11::toX(d, kHeight);
        EXPECT_EQ(back.x, c.x);
        EXPECT_EQ(back.y, c.y);
    }
    // A 100 x 50 window at the X origin lies against the desktop's top edge.
    const RECTL r = host::x11::toDesktop(host::x11::XRect{0, 0, 100, 50}, kHeight);
    // Rectangle edges flip without the - 1 that points need, since the top and right edges lie
    // just outside the rectangle: yTop is 768 - 0 = 768 and yBottom is 768 - (0 + 50) = 718.
    EXPECT_EQ(r.xLeft, 0);
    EXPECT_EQ(r.yBottom, 718);
    EXPECT_EQ(r.xRight, 100);
    EXPECT_EQ(r.yTop, 768);
    const host::x11::XRect x = host::x11::toX(r, kHeight);
    EXPECT_EQ(x.x, 0);
    EXPECT_EQ(x.y, 0);
    EXPECT_EQ(x.cx, 100u);
    EXPECT_EQ(x.cy, 50u);
}

TEST_F(X11DesktopTest, ScreenAndPointerInDesktopCoordinates) {
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), kWidth);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), kHeight);
    for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, kHeight - 1}, {kWidth - 1, 0}}) {
        xvfb::movePointer(dpy(), x, y);
        POINTL p{};
        ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &p));
        EXPECT_EQ(p.x, x);
        EXPECT_EQ(p.y, kHeight - 1 - y);
    }
}

// Drives one real client through its scroll bars and judges the result by its pixels. findBars
// must run first: the other helpers work on the window and bars it stores.
class X11ScrollTest : public X11DesktopTest {
  public:
    // Posts a command and waits until the client's picture is the expected one (or, without
    // one, differs from what it was).
    std::vector<std::uint32_t> scroll(bool vertical, USHORT command, int times = 1) {
        // Taken once the picture stands still, so that late drawing is not mistaken for the
        // scroll.
        const auto before = xvfb::settled(dpy(), window);
        for (int i = 0; i < times; ++i)
            postScroll(vertical ? vbar : hbar, vertical, command);
        EXPECT_TRUE(xvfb::waitFor([&] { return xvfb::grabWindow(dpy(), window) != before; }))
            << "the window did not scroll";
        // The wait above ends at the first change, which may be only the first of several clicks;
        // this waits for the last one to be drawn.
        return xvfb::settled(dpy(), window);
    }
    // Polls for the exact picture, because the client redraws some time after the post returns.
    void expectBackTo(const std::vector<std::uint32_t>& picture) {
        EXPECT_TRUE(xvfb::waitFor([&] { return xvfb::grabWindow(dpy(), window) == picture; }))
            << "the window did not scroll back";
    }
    // Returns void because the ASSERT macros need it; the results go into the members.
    void findBars(const std::string& cls) {
        window = waitForClass(cls);
        ASSERT_NE(window, 0u) << "no " << cls << " window appeared";
        int x, y, cx, cy;
        ASSERT_TRUE(xvfb::rootRect(dpy(), window, x, y, cx, cy));
        // The pointer stays over the window's middle for the scrolls that follow: a post is
        // dropped while it is elsewhere.
        xvfb::movePointer(dpy(), x + cx / 2, y + cy / 2);
        client = clientAt(x + cx / 2, y + cy / 2);
        ASSERT_NE(client, 0u);
        char name[32] = {};
        WinQueryClassName(client, sizeof name, name);
        EXPECT_EQ(std::string(name), cls);
        vbar = scrollBar(client, true);
        hbar = scrollBar(client, false);
        ASSERT_NE(vbar, 0u);
        ASSERT_NE(hbar, 0u);
        // The two bars share an owner, so their handles and ids must tell them apart.
        EXPECT_NE(vbar, hbar);
        EXPECT_EQ(WinQueryWindow(vbar, QW_OWNER), client);
        EXPECT_NE(WinQueryWindowUShort(vbar, QWS_ID), WinQueryWindowUShort(hbar, QWS_ID));
        // Only the waiting matters here; the picture is thrown away.
        xvfb::settled(dpy(), window);
    }

    // The X window is what the pixels are grabbed from; the handles below name the client and its
    // bars on the desktop's side.
    Window window = 0;
    HWND client = 0, vbar = 0, hbar = 0;
};

TEST_F(X11ScrollTest, XtermScrollsByLinesAndAPageIsThreeLines) {
    // 3000 lines overfill the 1000 saved ones, so there is plenty to scroll back into, and the
    // sleep keeps xterm open once they are printed.
    server.spawn({"xterm", "-geometry", "80x24+10+10", "-sl", "1000", "-e", "sh", "-c",
                  "seq 1 3000; exec sleep 600"});
    findBars("XTerm");
    // The text ends at its last line: scrolling down first has nowhere to go.
    const auto bottom = xvfb::settled(dpy(), window);
    scroll(true, SB_LINEUP);
    scroll(true, SB_LINEDOWN);
    expectBackTo(bottom);
    // Kept as the yardstick for the page: one SB_PAGEUP from the bottom must give this same
    // picture.
    const auto threeLines = scroll(true, SB_LINEUP, 3);
    scroll(true, SB_LINEDOWN, 3);
    expectBackTo(bottom);
    scroll(true, SB_PAGEUP);
    expectBackTo(threeLines);
    scroll(true, SB_PAGEDOWN);
    expectBackTo(bottom);
    const auto posts = host::log::events("post");
    ASSERT_FALSE(posts.empty());
    // The last post was the page down: three clicks of button 5, X's wheel down.
    EXPECT_EQ(posts.back().data["clicks"], 3);
    EXPECT_EQ(posts.back().data["button"], 5);
    EXPECT_EQ(posts.back().data["xid"], window);
}

TEST_F(X11ScrollTest, GtkTextViewScrollsByLinesAndPages) {
    if (!xvfb::installed("zenity"))
        GTEST_SKIP() << "zenity is not installed";
    const std::string text = ::testing::TempDir() + "/long-text.txt";
    {
        std::ofstream out(text);
        for (int i = 1; i <= 3000; ++i)
            out << "line " << i << " of a long text that a GTK window shows\n";
    }
    server.spawn({"zenity", "--text-info", "--filename=" + text, "--width=500", "--height=400"});
    findBars("Zenity");
    const auto top = xvfb::settled(dpy(), window);
    scroll(true, SB_LINEDOWN);
    scroll(true, SB_LINEUP);
    expectBackTo(top);
    // How far a page goes is left open: it must change the picture, be undone by a page up and
    // land on the same picture when repeated.
    const auto page = scroll(true, SB_PAGEDOWN);
    scroll(true, SB_PAGEUP);
    expectBackTo(top);
    scroll(true, SB_PAGEDOWN);
    expectBackTo(page);
}

TEST_F(X11ScrollTest, PostIsDroppedWhileThePointerIsNotOverTheClient) {
    server.spawn(
        {"xterm", "-geometry", "40x10+10+10", "-e", "sh", "-c", "seq 1 300; exec sleep 600"});
    findBars("XTerm");
    // Undoes the placing done by findBars. The log is cleared after the move, so the single post
    // below accounts for every record checked.
    xvfb::movePointer(dpy(), kWidth - 5, kHeight - 5);  // the bare root
    host::log::clear();
    postScroll(vbar, true, SB_LINEUP);
    const auto dropped = host::log::events("post-dropped");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].data["hwnd"], client);
    EXPECT_TRUE(host::log::events("post").empty());
    // The root itself is no client: the point names the desktop.
    EXPECT_EQ(handleAt(kWidth - 5, kHeight - 5), HWND_DESKTOP);
}

}  // namespace
