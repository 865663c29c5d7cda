// What reaches the lens: clicks passed on to the window shown under them, keys that end the
// function, the second device's toggles, motion, and the two timers.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/sim/foreign_windows.h"
#include "tests/actions/mag_fixture.h"

namespace {

using magfix::MagTest;

// Eight digits padded with zeros, as the lens's trace prints a window handle: 1 becomes 00000001.
std::string hex8(HWND hwnd) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hwnd));
    return text;
}

// A foreign frame at (100, 100), 300 x 300, and a child of it whose desktop rectangle is
// (140, 140) to (200, 200).
class MagClickTest : public MagTest {
  public:
    // The base goes first, since it sets up the simulated screen on which the foreign windows are
    // placed.
    void SetUp() override {
        MagTest::SetUp();
        frame = host::sim::addForeignWindow(
            {.className = "Frame", .x = 100, .y = 100, .cx = 300, .cy = 300, .name = "frame"});
        button = host::sim::addForeignWindow({.parent = frame,
                                              .className = "Button",
                                              .x = 40,
                                              .y = 40,
                                              .cx = 60,
                                              .cy = 60,
                                              .name = "button"});
        // A fatal failure in SetUp() keeps the test body from running, so no test clicks at a
        // window that was not made.
        ASSERT_NE(frame, 0u);
        ASSERT_NE(button, 0u);
    }

    // Clicks on the lens and answers the trace it wrote.
    std::string click(ULONG msg, MPARAM mp1, MPARAM mp2) {
        // Emptying the log first lets a test count the sends of this click alone.
        host::log::clear();
        testing::internal::CaptureStdout();
        // Sent, not posted: the window procedure has run by the time this returns, so the trace
        // and the logged sends are complete without draining the queue.
        WinSendMsg(mag->hwnd, msg, mp1, mp2);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    HWND frame = 0;
    HWND button = 0;
};

// Each shown point is the lens corner plus the source's offset plus the lens point divided by the
// magnification. At 2x the offset is 25, so (10, 80) shows (120 + 25 + 5, 110 + 25 + 40) = (150,
// 175), which is (10, 35) in the button at (140, 140). At 3x the offset is 34 and the division
// drops the remainder: (98, 1) shows (120 + 34 + 32, 110 + 34 + 0) = (186, 144). With MagAbove the
// height counts from the top edge: 110 + 100 + 25 = 235, above the button, so the frame is the
// target.
TEST_F(MagClickTest, ClickReachesTheWindowShownUnderItInItsOwnCoordinates) {
    struct Case {
        const char* rule;
        ULONG above;
        int zoomToggles;
        POINTL lensPoint;
        HWND MagClickTest::*target;
        POINTL shown;   // desktop
        POINTL inside;  // the target's own coordinates
    };
    // The lens stands at (120, 110), 100 x 100.
    const Case cases[] = {
        {"lens centre at 2x shows (L + 50, B + 50)",
         0,
         0,
         {50, 50},
         &MagClickTest::button,
         {170, 160},
         {30, 20}},
        {"lens centre at 3x still shows the centre",
         0,
         1,
         {50, 50},
         &MagClickTest::button,
         {170, 160},
         {30, 20}},
        {"off-centre point at 2x", 0, 0, {10, 80}, &MagClickTest::button, {150, 175}, {10, 35}},
        {"off-centre point at 3x", 0, 1, {98, 1}, &MagClickTest::button, {186, 144}, {46, 4}},
        {"MagAbove: the band above the top edge T",
         1,
         0,
         {50, 50},
         &MagClickTest::frame,
         {170, 235},
         {70, 135}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        start(c.above);
        for (int i = 0; i < c.zoomToggles; ++i)
            command(CMD_BUTTON1_CLICK);
        moveLens(120, 110);
        // Only the position may be rewritten; this second parameter has to arrive at the target
        // unchanged.
        const MPARAM flags = MPFROM2SHORT(0, 0x0004);
        const std::string trace =
            click(WM_BUTTON1DOWN, MPFROM2SHORT(c.lensPoint.x, c.lensPoint.y), flags);

        const HWND target = this->*c.target;
        const auto sends = host::log::events("send");
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].data["hwnd"], target);
        EXPECT_EQ(sends[0].data["msg"], WM_BUTTON1DOWN);
        EXPECT_EQ(sends[0].data["mp1"], MPFROM2SHORT(c.inside.x, c.inside.y));
        EXPECT_EQ(sends[0].data["mp2"], flags);

        const std::string lens =
            std::to_string(c.lensPoint.x) + "," + std::to_string(c.lensPoint.y);
        // The old point of map2 is the lens point's plain place on the desktop, not the point
        // shown there: (10, 80) lies at (130, 190) while it shows (150, 175).
        const std::string onDesktop =
            std::to_string(120 + c.lensPoint.x) + "," + std::to_string(110 + c.lensPoint.y);
        const std::string shown = std::to_string(c.shown.x) + "," + std::to_string(c.shown.y);
        const std::string inside = std::to_string(c.inside.x) + "," + std::to_string(c.inside.y);
        EXPECT_EQ(trace, "map1: old=" + lens + "  new=" + shown + "\n" + "map2: old=" + onDesktop +
                             "  new=" + inside + "\n" + "hwnd=" + hex8(target) + " pos=" + inside +
                             "\n");
        mag.reset();
    }
}

// WM_OPEN differs from the button messages: the point to be mapped is in mp2, and mp1 must pass
// through untouched.
TEST_F(MagClickTest, OpenTakesItsPositionFromTheSecondParameter) {
    start(0);
    moveLens(120, 110);
    click(WM_OPEN, 0x1234, MPFROM2SHORT(50, 50));
    const auto sends = host::log::events("send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].data["hwnd"], button);
    EXPECT_EQ(sends[0].data["msg"], WM_OPEN);
    EXPECT_EQ(sends[0].data["mp1"], 0x1234u);
    EXPECT_EQ(sends[0].data["mp2"], MPFROM2SHORT(30, 20));
}

TEST_F(MagClickTest, ClickOverTheBareDesktopGoesToTheDesktopWindow) {
    start(0);
    // The centre shows (500 + 25 + 25, 400 + 25 + 25) = (550, 450), beyond the frame, which ends
    // at 400 both ways.
    moveLens(500, 400);
    const std::string trace = click(WM_BUTTON1DOWN, MPFROM2SHORT(50, 50), 0);
    // No send is logged for the desktop window, so the trace alone tells which window was chosen.
    // Its origin is the screen's, so the position stays 550,450.
    EXPECT_TRUE(host::log::events("send").empty());
    EXPECT_EQ(trace,
              "map1: old=50,50  new=550,450\nmap2: old=550,450  new=550,450\n"
              "hwnd=00000001 pos=550,450\n");
}

TEST_F(MagClickTest, EveryPassedMessageIsForwardedAndMouseMoveIsNot) {
    start(0);
    moveLens(120, 110);
    for (ULONG msg : {WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1DBLCLK, WM_BUTTON2DOWN, WM_BUTTON2UP,
                      WM_BUTTON2DBLCLK, WM_CHORD, WM_BUTTON1CLICK, WM_BUTTON2CLICK, WM_SINGLESELECT,
                      WM_CONTEXTMENU}) {
        click(msg, MPFROM2SHORT(50, 50), 0);
        const auto sends = host::log::events("send");
        ASSERT_EQ(sends.size(), 1u) << msg;
        EXPECT_EQ(sends[0].data["msg"], msg);
        EXPECT_EQ(sends[0].data["hwnd"], button) << msg;
    }
    // An empty trace shows that the move was not even mapped, let alone sent on.
    EXPECT_EQ(click(WM_MOUSEMOVE, MPFROM2SHORT(50, 50), 0), "");
    EXPECT_TRUE(host::log::events("send").empty());
}

TEST_F(MagTest, EscOrEndKeyDownEndsTheLoopAndNothingElseDoes) {
    struct Case {
        const char* rule;
        USHORT flags;
        USHORT key;
        bool quits;
    };
    const Case cases[] = {
        {"ESC pressed", KC_VIRTUALKEY, VK_ESC, true},
        {"END pressed", KC_VIRTUALKEY | KC_SCANCODE, VK_END, true},
        {"ESC released", KC_VIRTUALKEY | KC_KEYUP, VK_ESC, false},
        {"END released", KC_VIRTUALKEY | KC_KEYUP, VK_END, false},
        {"ESC without the virtual-key flag", KC_CHAR | KC_SCANCODE, VK_ESC, false},
        {"another virtual key", KC_VIRTUALKEY, 0x10, false},
    };
    start(0);
    for (const Case& c : cases) {
        // The first parameter carries the key flags and a repeat count of 1, the second a
        // character of 0 and the virtual key. The key code is thus present even in the case
        // without KC_VIRTUALKEY, where the flag alone must decide.
        mag->postMsg(WM_CHAR, MPFROM2SHORT(c.flags, 1), MPFROM2SHORT(0, c.key));
        EXPECT_EQ(LiteWindow::drainMessages() == WM_QUIT, c.quits) << c.rule;
        // One lens serves all the cases, so a second drain takes whatever a quit left in the queue
        // before the next key is posted.
        LiteWindow::drainMessages();
    }
}

TEST_F(MagTest, ZoomAndSizeToggleBackAndForth) {
    start(0);
    moveLens(100, 50);
    command(CMD_BUTTON1_CLICK);
    // zoomLevel is one less than the magnification: 1 stands for 2x, 2 for 3x.
    EXPECT_EQ(mag->zoomLevel, 2);
    command(CMD_BUTTON1_CLICK);
    EXPECT_EQ(mag->zoomLevel, 1);

    command(CMD_BUTTON2_CLICK);
    EXPECT_EQ(mag->sizeFactor, 2);
    EXPECT_EQ(mag->lensWidth, 200);
    EXPECT_EQ(mag->lensHeight, 200);
    // Without MagAbove the bitmaps hold the desktop under the lens, so they must change size along
    // with it.
    EXPECT_EQ(mag->background.width, 200);
    EXPECT_EQ(mag->scratch.height, 200);
    SWP at = lensPos();
    EXPECT_EQ(at.cx, 200);
    EXPECT_EQ(at.x, 100);  // the lower-left corner stays
    EXPECT_EQ(at.y, 50);

    command(CMD_BUTTON2_CLICK);
    EXPECT_EQ(mag->sizeFactor, 1);
    at = lensPos();
    EXPECT_EQ(at.cx, 100);
    EXPECT_EQ(at.cy, 100);
    EXPECT_EQ(mag->lensWidth, 100);
    // Asks the host for the bitmap's real size, which the recorded width alone would not prove.
    auto kept = host::sim::bitmapPixels(mag->background.hbm);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->width, 100);

    // Other command codes do nothing.
    command(CMD_BUTTON1_DBLCLK);
    EXPECT_EQ(mag->zoomLevel, 1);
    EXPECT_EQ(mag->sizeFactor, 1);
}

TEST_F(MagTest, WithMagAboveTheSizeToggleLeavesTheBitmaps) {
    start(1);
    // An equal handle afterwards shows that the bitmap was neither released nor made anew.
    const HBITMAP before = mag->background.hbm;
    command(CMD_BUTTON2_CLICK);
    EXPECT_EQ(lensPos().cx, 200);
    EXPECT_EQ(mag->lensWidth, 200);
    EXPECT_EQ(mag->background.hbm, before);
    EXPECT_EQ(mag->background.width, 100);
    EXPECT_EQ(mag->scratch.width, 100);
    // Nor does a capture in this arrangement hide the lens or pause.
    EXPECT_TRUE(sleeps.empty());
}

// The timers run on the test's clock alone: when real time moved it too, a test paused for
// a second by a loaded machine found the refresh timer due a second early.
TEST_F(MagTest, RefreshTimerCapturesEveryTenSecondsAndTheClickTimerOnce) {
    start(0);
    moveLens(120, 110);
    // Drops the pauses of the first capture and of the move, so that what follows comes from the
    // timers.
    sleeps.clear();
    // Nine seconds of host time fall short of the timer's ten, but with the 1100 ms of real sleep
    // added they would make 10100 and set it off.
    host::clock::advance(9000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the machine pauses us
    LiteWindow::drainMessages();
    EXPECT_TRUE(sleeps.empty());
    host::clock::advance(1000);
    LiteWindow::drainMessages();
    EXPECT_EQ(sleeps, std::vector<ULONG>{100});  // timer 1: a hiding capture

    // A passed-on click starts timer 2; another click 400 ms later starts it again.
    sleeps.clear();
    // Captured only to keep the click's trace out of the test's output; the text is thrown away
    // below.
    testing::internal::CaptureStdout();
    WinSendMsg(mag->hwnd, WM_BUTTON1DOWN, MPFROM2SHORT(50, 50), 0);
    host::clock::advance(400);
    LiteWindow::drainMessages();
    WinSendMsg(mag->hwnd, WM_BUTTON1UP, MPFROM2SHORT(50, 50), 0);
    testing::internal::GetCapturedStdout();
    // Now 800 ms after the first click but only 400 after the second: a timer still counting from
    // the first would have ticked if it were due at 600.
    host::clock::advance(400);
    LiteWindow::drainMessages();
    EXPECT_TRUE(sleeps.empty());
    // 600 ms after the second click the delay has run out, and the hiding capture shows as one
    // pause of 100 ms.
    host::clock::advance(200);
    LiteWindow::drainMessages();
    EXPECT_EQ(sleeps, std::vector<ULONG>{100});
    // Stopped at its first tick.
    host::clock::advance(1200);
    // 1200 ms would hold two more ticks of 600, so an unchanged list shows that timer 2 has
    // stopped.
    LiteWindow::drainMessages();
    EXPECT_EQ(sleeps, std::vector<ULONG>{100});

    // Timer 1 runs on.
    host::clock::advance(10000);
    // More than ten but less than twenty seconds since timer 1 last ticked, hence exactly one more
    // capture.
    LiteWindow::drainMessages();
    EXPECT_EQ(sleeps, (std::vector<ULONG>{100, 100}));
}

// A click looks past the lens to the window shown under it; at other times the lens must itself be
// found at its own points, here its centre (120 + 50, 110 + 50).
TEST_F(MagTest, HitTestIsNormalOutsideAMapping) {
    start(0);
    moveLens(120, 110);
    POINTL centre{170, 160};
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &centre, TRUE), mag->hwnd);
}

}  // namespace
