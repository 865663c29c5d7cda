// A desktop on the second screen of an X server (":N.1"): the wheel clicks go to its clients
// while the pointer is on that screen, and none are sent (the post is logged as dropped, with
// the reason) while the pointer is on another screen, where they would reach nothing of ours.
#include "tests/host/x11/desktop_fixture.h"

namespace {

using xvfb::kHeight;

class X11SecondScreenTest : public X11DesktopTest {
  public:
    X11SecondScreenTest() {
        screens = 2;
        desktopScreen = 1;
    }
};

TEST_F(X11SecondScreenTest, WheelClicksGoOutOnlyWhileThePointerIsOnTheDesktopsScreen) {
    // A client of screen 1, which counts the wheel clicks it gets.
    Display* d = XOpenDisplay((server.name() + ".1").c_str());
    ASSERT_NE(d, nullptr);
    const Window w = xvfb::makeWindow(d, 100, 100, 300, 200, 0x00FF00, ButtonPressMask, false);
    XSync(d, False);
    const HWND h = clientAt(200, 200);
    ASSERT_NE(h, 0u) << "the desktop does not see screen 1's window";
    const HWND bar = scrollBar(h, true);
    ASSERT_NE(bar, 0u);

    struct Case {
        int screen;  // where the pointer is
        const char* logged;
        const char* reason;
    };
    for (const Case c :
         {Case{0, "post-dropped", "pointer on another X screen"}, Case{1, "post", ""}}) {
        SCOPED_TRACE(testing::Message() << "pointer on screen " << c.screen);
        XWarpPointer(dpy(), None, RootWindow(dpy(), c.screen), 0, 0, 0, 0, 200, 200);
        XSync(dpy(), False);
        ASSERT_TRUE(xvfb::waitFor([&] {
            Window root, child;
            int rx, ry, wx, wy;
            unsigned mask;
            return (XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy,
                                  &mask) == True) == (c.screen == 1);
        }));
        host::log::clear();
        postScroll(bar, true, SB_LINEDOWN);
        const auto records = host::log::events();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().type, c.logged);
        if (*c.reason) {
            EXPECT_EQ(records.back().data.value("reason", ""), c.reason);
        }
        XEvent e;
        const bool clicked =
            xvfb::waitFor([&] { return XCheckTypedWindowEvent(d, w, ButtonPress, &e) == True; },
                          c.screen == 1 ? 10000 : 300);
        EXPECT_EQ(clicked, c.screen == 1);
        if (clicked) {
            EXPECT_EQ(e.xbutton.button, 5u);
        }
    }
    XCloseDisplay(d);
}

}  // namespace
