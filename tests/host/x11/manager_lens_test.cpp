// Clicks on the lens under the window managers people use: managers that focus on click hold
// the pointer with a synchronous grab and replay the press, which must reach the window shown
// under the click once, at the pel the lens shows there, and never come back to the lens.
#include <chrono>
#include <optional>
#include <thread>

#include "actions/mag_window.h"
#include "startup/settings/server_settings.h"
#include "tests/host/x11/manager_fixture.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

#include <X11/extensions/XTest.h>

namespace {

using xvfb::kHeight;
using xvfb::kWidth;

// Every pel of the target window names its own place (window coordinates).
constexpr std::uint32_t pattern(int x, int y) {
    return (static_cast<std::uint32_t>(x) << 12) | static_cast<std::uint32_t>(y);
}

class X11ManagerLensTest : public X11ManagerTest {
  public:
    void SetUp() override {
        X11ManagerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(LiteWindowResources::threadInit(false));
        Settings.MagAbove = 0;
        resources = true;
    }
    void TearDown() override {
        mag.reset();
        if (resources)
            LiteWindowResources::threadTerm();
        X11ManagerTest::TearDown();
    }

    // A framed window with the pattern for background, which counts the presses it gets.
    Window patternedTarget() {
        Display* d = dpy();
        const int w = 700, h = 560;
        const Window target =
            managedWindow(150, 120, w, h, 0, ButtonPressMask | ButtonReleaseMask, "target");
        Pixmap pixmap = XCreatePixmap(d, target, w, h, 24);
        XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, 0, nullptr,
                                     w, h, 32, 0);
        image->data = static_cast<char*>(malloc(static_cast<size_t>(image->bytes_per_line) * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                XPutPixel(image, x, y, pattern(x, y));
        GC gc = XCreateGC(d, pixmap, 0, nullptr);
        XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, w, h);
        XFreeGC(d, gc);
        XDestroyImage(image);
        XSetWindowBackgroundPixmap(d, target, pixmap);
        XClearWindow(d, target);
        XFreePixmap(d, pixmap);
        XSync(d, False);
        return target;
    }

    void moveLens(LONG x, LONG y) {
        // A frame after the last move, so the lens moves at once rather than at the frame's end.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mag->postMsg(UM_DEVICE_MOTION, 0, MPFROM2SHORT(x, y));
        LiteWindow::drainMessages();
    }

    // Presses and releases the button at an X point and answers the presses the target got
    // until the desktop has replayed the click.
    std::vector<XButtonEvent> clickAt(Window target, int x, int y, size_t& replays) {
        Display* d = dpy();
        xvfb::movePointer(d, x, y);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        std::vector<XButtonEvent> presses;
        auto collect = [&] {
            LiteWindow::drainMessages();
            XEvent e;
            while (XCheckTypedWindowEvent(d, target, ButtonPress, &e))
                presses.push_back(e.xbutton);
        };
        // Until the press is in and the desktop has logged the replay; a press that went round
        // a manager's grab back to the lens would show as one more of either at the next click.
        const size_t before = replays;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((presses.empty() || host::log::events("replay").size() == before) &&
               std::chrono::steady_clock::now() < deadline) {
            collect();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        replays = host::log::events("replay").size();
        return presses;
    }

    std::optional<MagWindow> mag;
    bool resources = false;
};

TEST_P(X11ManagerLensTest, OneClickOnTheLensGivesOnePressAtThePelTheLensShows) {
    const Window target = patternedTarget();
    int tx, ty, tcx, tcy;
    ASSERT_TRUE(xvfb::rootRect(dpy(), target, tx, ty, tcx, tcy));
    ASSERT_TRUE(xvfb::waitFor([&] {
        return xvfb::grab(dpy(), tx + 5, ty + 7, 1, 1)[0] == pattern(5, 7);
    })) << "the target window does not show its pattern";
    // Some managers settle a new window a moment after showing it (metacity): the screen's pel
    // at a point is the pattern where the window stands now.
    int same = 0;
    xvfb::waitFor([&] {
        int x, y, cx, cy;
        xvfb::rootRect(dpy(), target, x, y, cx, cy);
        same = x == tx && y == ty ? same + 1 : 0;
        tx = x;
        ty = y;
        return same >= 5;
    });
    auto screenAt = [&](int x, int y) {
        int wx, wy, cx, cy;
        xvfb::rootRect(dpy(), target, wx, wy, cx, cy);
        return pattern(x - wx, y - wy);
    };
    mag.emplace();
    LiteWindow::drainMessages();

    struct Lens {
        int side, factor;
    };
    size_t replays = 0;
    int factor = 2, side = 100;
    for (const Lens lens : {Lens{100, 2}, Lens{100, 3}, Lens{200, 3}, Lens{200, 2}}) {
        SCOPED_TRACE(testing::Message() << lens.side << " at " << lens.factor << "x");
        if (lens.factor != factor)
            mag->postMsg(UM_DEVICE_COMMAND, CMD_BUTTON1_CLICK, 0);
        if (lens.side != side)
            mag->postMsg(UM_DEVICE_COMMAND, CMD_BUTTON2_CLICK, 0);
        factor = lens.factor;
        side = lens.side;
        LiteWindow::drainMessages();
        // The lens's top-left corner 40 pels inside the target, X coordinates.
        const int lx = tx + 40, top = ty + 40;
        moveLens(lx, kHeight - top - lens.side);
        const int offset = lens.side / 2 - lens.side / (2 * lens.factor);
        // Each pel of a row at 3x, a few points at 2x; the frame is drawn over the edges.
        std::vector<int> columns;
        for (int i = 1; i < lens.side - 1; i += lens.factor == 3 ? 1 : 23)
            columns.push_back(i);
        const int row = lens.side / 3;       // X rows from the lens's top
        const int py = lens.side - 1 - row;  // lens coordinates, y up
        // Its picture once painted: the pels of that row show the screen's they enlarge (the
        // centre would not do: it is the one pel the lens shows at its own place).
        std::vector<std::uint32_t> shown;
        ASSERT_TRUE(xvfb::waitFor([&] {
            LiteWindow::drainMessages();
            shown = xvfb::grab(dpy(), lx, top, lens.side, lens.side);
            if (shown.size() != static_cast<size_t>(lens.side * lens.side))
                return false;
            const int sy = top + lens.side - 1 - (offset + py / lens.factor);
            for (int i : columns)
                if (shown[static_cast<size_t>(row) * lens.side + i] !=
                    screenAt(lx + offset + i / lens.factor, sy))
                    return false;
            return true;
        })) << "the lens does not show the target";

        for (int i : columns) {
            SCOPED_TRACE(testing::Message() << "lens column " << i);
            const size_t before = replays;
            const auto presses = clickAt(target, lx + i, top + row, replays);
            ASSERT_EQ(presses.size(), 1u) << "presses at the window under the lens";
            EXPECT_EQ(replays, before + 1) << "replays of one click";
            const int wantX = lx + offset + i / lens.factor;
            const int wantY = top + lens.side - 1 - (offset + py / lens.factor);
            EXPECT_EQ(presses[0].x_root, wantX);
            EXPECT_EQ(presses[0].y_root, wantY);
            EXPECT_EQ(shown[static_cast<size_t>(row) * lens.side + i],
                      screenAt(presses[0].x_root, presses[0].y_root))
                << "the pel clicked is not the pel the lens shows there";
            if (HasFailure())
                return;
        }
    }
    // Nothing more comes after the last click.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    LiteWindow::drainMessages();
    XEvent e;
    EXPECT_FALSE(XCheckTypedWindowEvent(dpy(), target, ButtonPress, &e));
    EXPECT_EQ(host::log::events("replay").size(), replays);
}

INSTANTIATE_TEST_SUITE_P(Managers, X11ManagerLensTest,
                         ::testing::Values("none", "twm", "openbox", "fluxbox", "xfwm4", "i3",
                                           "metacity", "icewm", "fvwm"));

}  // namespace
