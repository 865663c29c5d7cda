// The magnifier on a real X screen: the lens is an override-redirect window painted with
// shared memory, its picture the nearest-pel enlargement of what XGetImage reads under it,
// and a click on it replayed at the mapped point into a window of the test's own. Each test
// runs with the lens drawn on a connection of its own and, as on a display that refuses a
// second connection, on the desktop's main one.
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "actions/mag_window.h"
#include "startup/settings/server_settings.h"
#include "tests/host/x11/desktop_fixture.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

// After gtest: Xlib's macros would clash with it.
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using xvfb::kHeight;
using xvfb::kWidth;

// Every pel of the screen names its own place (X coordinates); 24 bits are enough.
constexpr std::uint32_t pattern(int x, int y) {
    return (static_cast<std::uint32_t>(x) << 12) | static_cast<std::uint32_t>(y);
}

class X11LensTest : public X11DesktopTest, public testing::WithParamInterface<bool> {
  public:
    void SetUp() override {
        refuseSecondConnection = !GetParam();
        X11DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(host::x11::drawsApart(desktop), GetParam());
        ASSERT_TRUE(LiteWindowResources::threadInit(false));
        Settings.MagAbove = 0;
    }
    void TearDown() override {
        mag.reset();
        if (desktop)
            LiteWindowResources::threadTerm();
        X11DesktopTest::TearDown();
    }

    // A window of the test's own over the whole screen, its background the pattern, so the
    // X server itself repaints whatever the lens uncovers.
    void patternScreen() {
        Display* d = dpy();
        const int screen = DefaultScreen(d);
        Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), kWidth, kHeight, 24);
        XImage* image = XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0, nullptr, kWidth,
                                     kHeight, 32, 0);
        image->data =
            static_cast<char*>(malloc(static_cast<size_t>(image->bytes_per_line) * kHeight));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                XPutPixel(image, x, y, pattern(x, y));
        GC gc = XCreateGC(d, pixmap, 0, nullptr);
        XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, kWidth, kHeight);
        XFreeGC(d, gc);
        XDestroyImage(image);
        const Window w = xvfb::makeWindow(d, 0, 0, kWidth, kHeight, 0);
        XSetWindowBackgroundPixmap(d, w, pixmap);
        XClearWindow(d, w);
        XFreePixmap(d, pixmap);
        XSync(d, False);
        xvfb::waitFor(
            [&] { return xvfb::grab(d, 0, 0, kWidth, kHeight)[kWidth + 1] == pattern(1, 1); });
    }

    void start() {
        mag.emplace();
        LiteWindow::drainMessages();
    }
    void moveLens(LONG x, LONG y) {  // desktop coordinates of the lower-left corner
        // A frame after the last move, so the lens moves at once rather than at the frame's end.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mag->postMsg(UM_DEVICE_MOTION, 0, MPFROM2SHORT(x, y));
        LiteWindow::drainMessages();
    }

    std::optional<MagWindow> mag;
};

// The lens at desktop (x, y), side s, enlarging z times, must show at lens pel (i, j) the pel
// (i / z, j / z) of its source, the very pel a click there reaches (the frame aside).
std::string lensDifference(const std::vector<std::uint32_t>& screen,
                           const std::vector<std::uint32_t>& lens, int x, int y, int s, int z) {
    const int offset = s / 2 - s / (2 * z);
    int bad = 0;
    std::ostringstream first;
    for (int j = 1; j < s - 1; ++j)        // desktop rows from the lens's bottom
        for (int i = 1; i < s - 1; ++i) {  // columns from its left
            const int sx = x + offset + i / z;
            const int sy = y + offset + j / z;
            const std::uint32_t want = screen[static_cast<size_t>(kHeight - 1 - sy) * kWidth + sx];
            const std::uint32_t got = lens[static_cast<size_t>(s - 1 - j) * s + i];
            if (got != want && bad++ == 0)
                first << " first at lens (" << i << "," << j << "): " << std::hex << got
                      << " instead of " << want;
        }
    return bad ? std::to_string(bad) + " pels differ," + first.str() : "";
}

TEST_P(X11LensTest, LensIsTheNearestPelEnlargementOfTheScreenAtTwoAndThreeTimes) {
    patternScreen();
    const auto screen = xvfb::grab(dpy(), 0, 0, kWidth, kHeight);
    start();
    const int x = 300, y = 200, side = 100;
    for (int zoom : {2, 3}) {
        SCOPED_TRACE(testing::Message() << zoom << "x");
        if (zoom == 3) {
            mag->postMsg(UM_DEVICE_COMMAND, CMD_BUTTON1_CLICK, 0);
            LiteWindow::drainMessages();
        }
        moveLens(x + zoom, y + zoom);  // a move that overlaps the last place
        std::string diff;
        const int lx = x + zoom, ly = y + zoom;
        EXPECT_TRUE(xvfb::waitFor([&] {
            LiteWindow::drainMessages();
            const auto lens = xvfb::grab(dpy(), lx, kHeight - ly - side, side, side);
            diff = lensDifference(screen, lens, lx, ly, side, zoom);
            return diff.empty();
        })) << diff;
    }
    // The lens is an override-redirect window of ours, not one of the desktop's clients.
    const auto own = host::log::events("own-window");
    ASSERT_FALSE(own.empty());
    EXPECT_NE(own.back().data["xid"], 0);
}

TEST_P(X11LensTest, ClickOnTheLensIsReplayedAtTheMappedPointOnceReleased) {
    // A window of the test's own below the lens counts the clicks it gets.
    const Window target =
        xvfb::makeWindow(dpy(), 100, 100, 400, 400, 0x00FF00, ButtonPressMask | ButtonReleaseMask);
    start();
    const int lx = 200, ly = kHeight - 400;  // the lens's lower-left corner, desktop
    moveLens(lx, ly);
    // The lens window in X: its top-left is at (lx, kHeight - ly - 100).
    const int top = kHeight - ly - 100;
    struct Case {
        int px, py;  // on the lens, window coordinates (y up)
        int button;  // X button
    };
    // At 2x a lens of 100 shows from (L + 25, B + 25) on: (px, py) -> (L+25+px/2, B+25+py/2).
    for (const Case c : {Case{50, 50, 1}, Case{10, 80, 1}, Case{90, 20, 3}}) {
        SCOPED_TRACE(testing::Message() << "lens point " << c.px << "," << c.py);
        xvfb::movePointer(dpy(), lx + c.px, top + (99 - c.py));
        XTestFakeButtonEvent(dpy(), c.button, True, CurrentTime);
        XTestFakeButtonEvent(dpy(), c.button, False, CurrentTime);
        XSync(dpy(), False);
        XEvent e{};
        const bool got = xvfb::waitFor([&] {
            LiteWindow::drainMessages();
            return XCheckTypedWindowEvent(dpy(), target, ButtonPress, &e) == True;
        });
        ASSERT_TRUE(got) << "no click reached the window below";
        const int wantX = lx + 25 + c.px / 2;
        const int wantY = kHeight - 1 - (ly + 25 + c.py / 2);
        EXPECT_EQ(e.xbutton.x_root, wantX);
        EXPECT_EQ(e.xbutton.y_root, wantY);
        EXPECT_EQ(static_cast<int>(e.xbutton.button), c.button);
        // The pointer is back where the user left it.
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(dpy(), DefaultRootWindow(dpy()), &root, &child, &rx, &ry, &wx, &wy, &mask);
        EXPECT_EQ(rx, lx + c.px);
        EXPECT_EQ(ry, top + (99 - c.py));
    }
    // A double click reaches it as two clicks.
    xvfb::movePointer(dpy(), lx + 50, top + 49);
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
    }
    XSync(dpy(), False);
    int presses = 0;
    EXPECT_TRUE(xvfb::waitFor([&] {
        LiteWindow::drainMessages();
        XEvent e;
        while (XCheckTypedWindowEvent(dpy(), target, ButtonPress, &e))
            ++presses;
        return presses >= 2;
    }));
    EXPECT_EQ(presses, 2);
}

INSTANTIATE_TEST_SUITE_P(Drawing, X11LensTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "OnItsOwnConnection" : "OnTheMainConnection";
                         });

}  // namespace
