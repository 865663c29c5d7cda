/*
 * Checks where LiteWindow puts its frame on the simulated desktop: by coordinates, by percentages,
 * kept on screen, and after a drag. Coordinates start at the bottom left, so the top edge is y +
 * cy. The fixture gives each of its tests a fresh 100 by 60 frame at (10, 20), and positions are
 * read back from the host. Expected values are worked out from the queried screen size, not from a
 * fixed one.
 */
#include <gtest/gtest.h>

#include "host/sim/desktop.h"
#include "host/window.h"
#include "tests/toolkit/recording_window.h"
#include "tests/toolkit/rule_name.h"
#include "toolkit/lite_window.h"

namespace {

SWP positionOf(HWND hwnd) {
    SWP swp{};
    EXPECT_TRUE(WinQueryWindowPos(hwnd, &swp));
    return swp;
}

class WindowPosition : public testing::Test {
  protected:
    void SetUp() override {
        screen = LiteWindow::screenSize();
        // The small frames below must fit with space to spare, or clamping would change the
        // results.
        ASSERT_GT(screen.cx, 300);
        ASSERT_GT(screen.cy, 300);
        w.windowInit("frame", 0, 0, nullptr, 0);
        w.setWindowPos(SWP_MOVE | SWP_SIZE, 10, 20, 100, 60);
    }
    SIZEL screen{};
    RecordingWindow w;
};

// The percentages divide the space the frame leaves free: 50 centres it, and 100 puts its right
// edge on the screen's instead of pushing it off.
TEST_F(WindowPosition, RelativePositionCentresAndClampsPercentages) {
    w.setRelativeWindowPos(50, 50);
    SWP swp = positionOf(w.frame);
    EXPECT_EQ(swp.x, screen.cx / 2 - 50);
    EXPECT_EQ(swp.y, screen.cy / 2 - 30);
    EXPECT_EQ(swp.cx, 100);
    EXPECT_EQ(swp.cy, 60);

    w.setRelativeWindowPos(150, -20);  // as (100, 0)
    swp = positionOf(w.frame);
    EXPECT_EQ(swp.x + swp.cx, screen.cx);
    EXPECT_EQ(swp.y, 0);
}

struct PosCase {
    const char* rule;
    BOOL keepOnScreen;
    ULONG flags;
    LONG x, y, cx, cy;
    // expected, with the screen's size folded in by the sign of the offsets
    LONG wantX, wantY, wantCx, wantCy;
    // These choose the edge wantX and wantY are measured from. With xFromRight, a wantX of 80
    // means x = screen.cx - 80, which puts the right edge of a frame 80 wide on the screen's.
    bool xFromRight = false;
    bool yFromTop = false;
};

class SetWindowPosCases : public WindowPosition, public testing::WithParamInterface<PosCase> {};

TEST_P(SetWindowPosCases, PlacesTheFrame) {
    const PosCase& c = GetParam();
    w.setKeepOnScreen(c.keepOnScreen);
    w.setWindowPos(c.flags, c.x, c.y, c.cx, c.cy);
    const SWP swp = positionOf(w.frame);
    const LONG wantX = c.xFromRight ? screen.cx - c.wantX : c.wantX;
    const LONG wantY = c.yFromTop ? screen.cy - c.wantY : c.wantY;
    EXPECT_EQ(swp.x, wantX) << c.rule;
    EXPECT_EQ(swp.y, wantY) << c.rule;
    EXPECT_EQ(swp.cx, c.wantCx) << c.rule;
    EXPECT_EQ(swp.cy, c.wantCy) << c.rule;
}

// The move-only cases pass a size of 5 by 5 that must be ignored, and rely on the fixture's 100 by
// 60. The frame 100000 wide lines up on the right, so its x is screen.cx - 100000. Rule texts must
// stay distinct, since they become test names.
INSTANTIATE_TEST_SUITE_P(
    Rules, SetWindowPosCases,
    testing::Values(
        PosCase{"negative position passes through when not kept on screen", 0,
                SWP_SIZE | SWP_MOVE | SWP_SHOW, -1000, -1000, 100, 100, -1000, -1000, 100, 100},
        PosCase{"kept on screen, -1 puts the right and top edges on the screen's", 1,
                SWP_SIZE | SWP_MOVE, -1, -1, 80, 40, 80, 40, 80, 40, true, true},
        PosCase{"kept on screen, clamped at the origin", 1, SWP_SIZE | SWP_MOVE, 0, 0, 80, 40, 0, 0,
                80, 40},
        PosCase{"kept on screen, a frame wider than the screen gets a negative x", 1,
                SWP_SIZE | SWP_MOVE, 10, 10, 100000, 40, 100000, 10, 100000, 40, true},
        PosCase{"move only keeps the current size", 0, SWP_MOVE, 30, 40, 5, 5, 30, 40, 100, 60},
        PosCase{"move only, kept on screen, clamps with the current size", 1, SWP_MOVE, 100000,
                100000, 5, 5, 100, 60, 100, 60, true, true}),
    ruleName<PosCase>);

TEST_F(WindowPosition, TrackMoveMovesOnlyWhenTheUserFinishes) {
    host::sim::scriptTrackMove(std::nullopt);  // cancelled
    w.trackMove();
    EXPECT_EQ(positionOf(w.frame).x, 10);

    // The scripted point is an offset from the frame's place: (10, 20) plus (30, 40) gives (40,
    // 60).
    host::sim::scriptTrackMove(POINTL{30, 40});
    w.trackMove();
    SWP swp = positionOf(w.frame);
    EXPECT_EQ(swp.x, 40);
    EXPECT_EQ(swp.y, 60);
    EXPECT_EQ(swp.cx, 100);
    EXPECT_EQ(swp.cy, 60);

    host::sim::scriptTrackMove(POINTL{100000, -100000});  // the screen bounds the drag
    w.trackMove();
    swp = positionOf(w.frame);
    EXPECT_EQ(swp.x, screen.cx - 100);
    EXPECT_EQ(swp.y, 0);
}

// The position asked for is the client's. The frame starts one border further left and lower, and
// grows by one border in each direction, not two.
TEST(WindowPositionClient, ClientPositionIsWidenedByOneBorder) {
    RecordingWindow w;
    w.windowInit("lens", FCF_BORDER, 0, "LitePosClient", 0);
    ASSERT_NE(w.client, 0u);
    const LONG bw = WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER);
    const LONG bh = WinQuerySysValue(HWND_DESKTOP, SV_CYBORDER);
    w.setWindowPos(SWP_MOVE | SWP_SIZE, 50, 60, 100, 100);
    const SWP swp = positionOf(w.frame);
    EXPECT_EQ(swp.x, 50 - bw);
    EXPECT_EQ(swp.y, 60 - bh);
    EXPECT_EQ(swp.cx, 100 + bw);
    EXPECT_EQ(swp.cy, 100 + bh);

    LONG width = 0, height = 0;
    w.queryWindowSize(width, height);  // the client's size
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
}

}  // namespace
