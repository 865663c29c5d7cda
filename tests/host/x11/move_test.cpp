// Moving and raising real X windows with no manager, under openbox (EWMH) and under twm (no
// EWMH): positions read back exact, frame included; clients that close mid-move or
// mid-scroll; a window table that outlives a thousand windows.
#include <algorithm>
#include <set>

#include "tests/host/x11/desktop_fixture.h"

#include <X11/Xatom.h>

namespace {

using xvfb::kHeight;

class X11MoveTest : public X11DesktopTest, public ::testing::WithParamInterface<const char*> {
  public:
    // Starts the manager of the case, if any, and waits until it runs.
    void startManager(const std::string& wm) {
        if (wm == "none")
            return;
        if (!xvfb::installed(wm)) {
            GTEST_SKIP() << wm << " is not installed";
        }
        server.spawn({wm});
        managed = true;
        if (wm == "openbox") {
            ASSERT_TRUE(xvfb::waitFor([&] { return supportingWmCheck(); }, 60000));
        }
    }
    bool supportingWmCheck() {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        Atom check = XInternAtom(dpy(), "_NET_SUPPORTING_WM_CHECK", False);
        XGetWindowProperty(dpy(), DefaultRootWindow(dpy()), check, 0, 1, False, XA_WINDOW, &type,
                           &format, &n, &after, &data);
        if (data)
            XFree(data);
        return n == 1;
    }
    // An xterm, and (under a manager) once its frame holds it.
    Window xterm(const std::string& geometry, const std::string& title) {
        server.spawn({"xterm", "-geometry", geometry, "-title", title, "-e", "sleep", "600"});
        Window w = 0;
        xvfb::waitFor(
            [&] {
                w = findTitle(title);
                return w && (!managed || xvfb::topLevelOf(dpy(), w) != w);
            },
            60000);
        return w;
    }
    Window findTitle(const std::string& title) {
        std::vector<Window> all;
        collect(DefaultRootWindow(dpy()), all);
        for (Window w : all) {
            char* name = nullptr;
            const bool match = XFetchName(dpy(), w, &name) && name && title == name;
            if (name)
                XFree(name);
            XWindowAttributes a;
            if (match && XGetWindowAttributes(dpy(), w, &a) && a.map_state == IsViewable)
                return w;
        }
        return 0;
    }
    void collect(Window w, std::vector<Window>& all) {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        if (XQueryTree(dpy(), w, &root, &parent, &kids, &n))
            for (unsigned i = 0; i < n; ++i) {
                all.push_back(kids[i]);
                collect(kids[i], all);
            }
        if (kids)
            XFree(kids);
    }
    HWND handleOf(Window w) {
        int x, y, cx, cy;
        xvfb::rootRect(dpy(), w, x, y, cx, cy);
        return clientAt(x + cx / 2, y + cy / 2);
    }
    // The frame's rectangle on the root, in desktop coordinates.
    RECTL frameRect(Window w) {
        const Window frame = xvfb::topLevelOf(dpy(), w);
        XWindowAttributes a;
        XGetWindowAttributes(dpy(), frame, &a);
        const LONG cx = a.width + 2 * a.border_width, cy = a.height + 2 * a.border_width;
        return {a.x, kHeight - (a.y + cy), a.x + cx, kHeight - a.y};
    }
    // Where the frame stands among the root's children, bottom 0.
    int stackIndex(Window w) {
        const Window frame = xvfb::topLevelOf(dpy(), w);
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        int index = -1;
        XQueryTree(dpy(), DefaultRootWindow(dpy()), &root, &parent, &kids, &n);
        for (unsigned i = 0; i < n; ++i)
            if (kids[i] == frame)
                index = static_cast<int>(i);
        if (kids)
            XFree(kids);
        return index;
    }

    bool managed = false;
};

TEST_P(X11MoveTest, MovesAndRaisesReadBackExactWithTheFrame) {
    startManager(GetParam());
    if (IsSkipped())
        return;
    const Window a = xterm("40x10+50+50", "first");
    const Window b = xterm("40x10+500+90", "second");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const HWND ha = handleOf(a);
    ASSERT_NE(ha, 0u);
    ASSERT_TRUE(host::desktop().isForeignWindow(ha));

    // Where the desktop says the window is: its frame.
    SWP before{};
    ASSERT_TRUE(WinQueryWindowPos(ha, &before));
    const RECTL frame = frameRect(a);
    EXPECT_EQ(before.x, frame.xLeft);
    EXPECT_EQ(before.y, frame.yBottom);
    EXPECT_EQ(before.cx, frame.xRight - frame.xLeft);
    EXPECT_EQ(before.cy, frame.yTop - frame.yBottom);

    // Every move lands the frame's lower-left corner exactly, so repeated moves never creep.
    // A plain pair rather than a structured binding: clang 14 cannot capture a binding.
    for (std::pair<int, int> to : {std::pair{300, 200}, {301, 200}, {10, 400}}) {
        const int x = to.first;
        const int y = to.second;
        SCOPED_TRACE(testing::Message() << "move to " << x << "," << y);
        ASSERT_TRUE(WinSetWindowPos(ha, HWND_TOP, x, y, 0, 0, SWP_MOVE));
        EXPECT_TRUE(xvfb::waitFor([&] {
            const RECTL r = frameRect(a);
            return r.xLeft == x && r.yBottom == y;
        }));
        EXPECT_TRUE(xvfb::waitFor([&] {
            SWP now{};
            return WinQueryWindowPos(ha, &now) && now.x == x && now.y == y && now.cx == before.cx &&
                   now.cy == before.cy;
        }));
    }

    // The second window came later and is in front; raising the first puts its frame above.
    ASSERT_TRUE(xvfb::waitFor([&] { return stackIndex(b) > stackIndex(a); }));
    ASSERT_TRUE(WinSetWindowPos(ha, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER));
    EXPECT_TRUE(xvfb::waitFor([&] { return stackIndex(a) > stackIndex(b); }));
    EXPECT_TRUE(xvfb::waitFor([&] {
        HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
        const HWND front = WinGetNextWindow(e);
        WinEndEnumWindows(e);
        return front == ha;
    })) << "the desktop's children are front to back";
    const auto moves = host::log::events("move");
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().data["xid"], a);
}

INSTANTIATE_TEST_SUITE_P(Managers, X11MoveTest, ::testing::Values("none", "openbox", "twm"));

TEST_F(X11DesktopTest, ClientClosingMidMoveOrMidScrollFailsItsHandleOnly) {
    const pid_t pid = server.spawn({"xterm", "-geometry", "40x10+50+50", "-e", "sleep", "600"});
    Window w = 0;
    ASSERT_TRUE(xvfb::waitFor([&] { return (w = xvfb::findClass(dpy(), "XTerm")) != 0; }, 60000));
    int x, y, cx, cy;
    xvfb::rootRect(dpy(), w, x, y, cx, cy);
    xvfb::movePointer(dpy(), x + cx / 2, y + cy / 2);
    const HWND h = clientAt(x + cx / 2, y + cy / 2);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(WinSetWindowPos(h, HWND_TOP, 100, 100, 0, 0, SWP_MOVE));
    server.end(pid);
    // Until the server has told us, the handle may still look alive; then every call fails.
    EXPECT_TRUE(xvfb::waitFor([&] {
        return !WinSetWindowPos(h, HWND_TOP, 120, 100, 0, 0, SWP_MOVE) &&
               !WinPostMsg(h, WM_VSCROLL, 0, MPFROM2SHORT(0, SB_LINEUP)) && !WinIsWindow(0, h);
    }));
    SWP pos{};
    EXPECT_FALSE(WinQueryWindowPos(h, &pos));
    // The desktop goes on: a new client gets a new handle.
    server.spawn({"xterm", "-geometry", "40x10+50+50", "-e", "sleep", "600"});
    HWND fresh = 0;
    EXPECT_TRUE(xvfb::waitFor(
        [&] {
            fresh = handleAt(60, 60);
            return fresh != 0 && fresh != HWND_DESKTOP;
        },
        60000));
    EXPECT_NE(fresh, h);
}

TEST_F(X11DesktopTest, WindowTableOutlivesAThousandWindowsAndNeverReusesAHandle) {
    auto children = [] {
        std::vector<HWND> kids;
        HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
        while (HWND c = WinGetNextWindow(e))
            kids.push_back(c);
        WinEndEnumWindows(e);
        return kids;
    };
    std::set<HWND> seen;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<Window> windows;
        for (int i = 0; i < 1000; ++i) {
            XSetWindowAttributes a{};
            a.override_redirect = True;
            windows.push_back(XCreateWindow(dpy(), DefaultRootWindow(dpy()), i % 1000, i % 700, 8,
                                            8, 0, CopyFromParent, InputOutput, CopyFromParent,
                                            CWOverrideRedirect, &a));
            XMapWindow(dpy(), windows.back());
        }
        XSync(dpy(), False);
        std::vector<HWND> kids;
        ASSERT_TRUE(xvfb::waitFor([&] { return (kids = children()).size() == 1000; }))
            << kids.size() << " children";
        for (HWND h : kids)
            EXPECT_TRUE(seen.insert(h).second) << "handle " << h << " given twice";
        for (Window w : windows)
            XDestroyWindow(dpy(), w);
        XSync(dpy(), False);
        // Every handle dies with its window's DestroyNotify.
        ASSERT_TRUE(xvfb::waitFor([&] {
            return children().empty() &&
                   std::none_of(kids.begin(), kids.end(), [](HWND h) { return WinIsWindow(0, h); });
        }));
    }
}

}  // namespace
