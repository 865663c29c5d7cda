// The magnifier on headless sway: the lens is a layer-shell surface fed by screencopy, its
// picture the nearest-pel enlargement of the output under it at 2x and 3x, 100 and 200 pels,
// and a click on it is replayed at the mapped point into a window of the test's own.
#include <linux/input-event-codes.h>
#include <chrono>
#include <thread>

#include <optional>
#include <sstream>

#include "actions/mag_window.h"
#include "startup/settings/server_settings.h"
#include "tests/host/wayland/sway_desktop_fixture.h"
#include "tests/host/wayland/test_window.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

class SwayLensTest : public SwayDesktopTest {
  public:
    void SetUp() override {
        if (!sway::installed("grim"))
            GTEST_SKIP() << "grim is not installed: the pictures cannot be read";
        SwayDesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(LiteWindowResources::threadInit(false));
        Settings.MagAbove = 0;
        std::string why;
        // The only window: sway gives it the whole output.
        ASSERT_TRUE(window.show(session.waylandSocket(), "ambidex-pattern", why)) << why;
        ASSERT_TRUE(sway::waitFor([&] {
            auto v = session.view("ambidex-pattern");
            return v && v->rect.cx == kWidth && window.width() == kWidth &&
                   session.grab({1, 1, 1, 1}) == std::vector<std::uint32_t>{sway::pattern(1, 1)};
        }));
    }
    void TearDown() override {
        mag.reset();
        if (desktop)
            LiteWindowResources::threadTerm();
        SwayDesktopTest::TearDown();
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
    void command(LONG which) {
        mag->postMsg(UM_DEVICE_COMMAND, which, 0);
        LiteWindow::drainMessages();
    }

    sway::TestWindow window;
    std::optional<MagWindow> mag;
};

// The lens at desktop (x, y), side s, enlarging z times, must show at lens pel (i, j) the pel
// (i / z, j / z) of its source, the very pel a click there reaches (the frame aside). Both
// pictures have rows from the top.
std::string lensDifference(const std::vector<std::uint32_t>& screen,
                           const std::vector<std::uint32_t>& lens, int x, int y, int s, int z) {
    constexpr int W = SwayDesktopTest::kWidth, H = SwayDesktopTest::kHeight;
    if (lens.size() != static_cast<size_t>(s) * s)
        return "no picture of the lens";
    const int offset = s / 2 - s / (2 * z);
    int bad = 0;
    std::ostringstream first;
    for (int j = 1; j < s - 1; ++j)        // desktop rows from the lens's bottom
        for (int i = 1; i < s - 1; ++i) {  // columns from its left
            const int sx = x + offset + i / z;
            const int sy = y + offset + j / z;
            const std::uint32_t want = screen[static_cast<size_t>(H - 1 - sy) * W + sx];
            const std::uint32_t got = lens[static_cast<size_t>(s - 1 - j) * s + i];
            if (got != want && bad++ == 0)
                first << " first at lens (" << i << "," << j << "): " << std::hex << got
                      << " instead of " << want;
        }
    return bad ? std::to_string(bad) + " pels differ," + first.str() : "";
}

TEST_F(SwayLensTest, LensIsTheNearestPelEnlargementAtTwoAndThreeTimesAndBothSizes) {
    const auto screen = session.grab({0, 0, kWidth, kHeight});
    ASSERT_EQ(screen.size(), static_cast<size_t>(kWidth) * kHeight);
    start();
    struct Case {
        int side, zoom;
        LONG toggle;  // the command that brings this case from the one before
    };
    int x = 300, y = 200;
    for (const Case c : {Case{100, 2, 0}, Case{100, 3, CMD_BUTTON1_CLICK},
                         Case{200, 3, CMD_BUTTON2_CLICK}, Case{200, 2, CMD_BUTTON1_CLICK}}) {
        SCOPED_TRACE(testing::Message() << c.side << " pels at " << c.zoom << "x");
        if (c.toggle)
            command(c.toggle);
        // It follows the second device: every case moves it, overlapping its last place.
        x += 7, y += 5;
        moveLens(x, y);
        std::string diff;
        EXPECT_TRUE(sway::waitFor(
            [&] {
                LiteWindow::drainMessages();
                const auto lens = session.grab({x, kHeight - y - c.side, c.side, c.side});
                diff = lensDifference(screen, lens, x, y, c.side, c.zoom);
                return diff.empty();
            },
            10000))
            << diff;
    }
    // The lens is a surface of ours, not one of sway's windows.
    EXPECT_FALSE(host::log::events("own-window").empty());
    EXPECT_FALSE(session.view("ambidex"));
}

TEST_F(SwayLensTest, ClickOnTheLensReachesTheWindowBelowOnceAtTheMappedPoint) {
    start();
    const int lx = 200, ly = kHeight - 400;  // the lens's lower-left corner, desktop
    moveLens(lx, ly);
    const int top = kHeight - ly - 100;  // its top edge on the output
    // The lens shows, and takes the pointer: wait for its picture there (away from its
    // centre, which shows what lies below it at any zoom).
    ASSERT_TRUE(sway::waitFor([&] {
        LiteWindow::drainMessages();
        return session.grab({lx + 10, top + 10, 1, 1}) !=
               std::vector<std::uint32_t>{sway::pattern(lx + 10, top + 10)};
    }));
    struct Case {
        int px, py;  // on the lens, window coordinates (y up)
        std::uint32_t button;
    };
    size_t seen = 0;
    // At 2x a lens of 100 shows from (L + 25, B + 25) on: (px, py) -> (L+25+px/2, B+25+py/2).
    for (const Case c : {Case{50, 50, BTN_LEFT}, Case{10, 80, BTN_LEFT}, Case{90, 20, BTN_RIGHT}}) {
        SCOPED_TRACE(testing::Message() << "lens point " << c.px << "," << c.py);
        // The user's own mouse: a virtual pointer of the test's, as the seat's other device.
        window.mouseTo(lx + c.px, top + (99 - c.py));
        window.click(c.button);
        ASSERT_TRUE(sway::waitFor(
            [&] {
                LiteWindow::drainMessages();
                return window.presses().size() > seen;
            },
            10000))
            << "no click reached the window below";
        const auto presses = window.presses();
        ASSERT_EQ(presses.size(), seen + 1) << "the click arrived more than once";
        const auto& p = presses.back();
        EXPECT_EQ(p.x, lx + 25 + c.px / 2);
        EXPECT_EQ(p.y, kHeight - 1 - (ly + 25 + c.py / 2));
        EXPECT_EQ(p.button, c.button);
        seen = presses.size();
        // The cursor is back where the user left it.
        POINTL back{};
        WinQueryPointerPos(HWND_DESKTOP, &back);
        EXPECT_EQ(back.x, lx + c.px);
        EXPECT_EQ(back.y, ly + c.py);
    }
    // Nothing more comes after a while.
    sway::waitFor([] { return false; }, 300);
    LiteWindow::drainMessages();
    EXPECT_EQ(window.presses().size(), seen);
}

}  // namespace
