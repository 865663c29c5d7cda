// The event state the serial source derives from the buttons and the position: presses,
// releases, clicks, double-clicks and the chord.
#include <vector>

#include <gtest/gtest.h>

#include "tests/input/serial_mouse_fixture.h"

using namespace serial_test;

namespace {

struct Step {
    ULONG wait;  // host milliseconds before this pass
    ULONG left, right;
    LONG x, y;  // accumulated position
    ULONG state;
};

void run(const std::vector<Step>& steps) {
    RecordingMouse mouse(Args{});
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        const Step& s = steps[i];
        host::clock::advance(s.wait);
        mouse.leftButton = s.left;
        mouse.rightButton = s.right;
        mouse.posX = s.x;
        mouse.posY = s.y;
        mouse.UpdateState();
        EXPECT_EQ(mouse.state, s.state) << std::hex << "0x" << mouse.state;
    }
}

constexpr ULONG P1 = EVENT_PRESSED1, R1 = EVENT_RELEASED1, C1 = EVENT_CLICK1, D1 = EVENT_DBLCLICK1,
                P2 = EVENT_PRESSED2, R2 = EVENT_RELEASED2, C2 = EVENT_CLICK2, D2 = EVENT_DBLCLICK2,
                CH = EVENT_CHORD, M = EVENT_MOTION;

}  // namespace

TEST_F(SerialMouseTest, ClickIsAPressAndReleaseWithoutMotion) {
    run({{0, 1, 0, 0, 0, P1},
         {100, 0, 0, 0, 0, R1 | C1},
         {1000, 0, 1, 0, 0, P2},
         {100, 0, 0, 0, 0, R2 | C2},
         {100, 0, 0, 0, 0, 0}});
}

TEST_F(SerialMouseTest, FirstPressRightAfterStartIsNotADoubleClick) {
    // No earlier click to pair with, however soon after start the press comes.
    run({{0, 1, 0, 0, 0, P1}});
}

TEST_F(SerialMouseTest, DoubleClickWithinTheDoubleClickTime) {
    run({
        {1000, 1, 0, 0, 0, P1},
        {100, 0, 0, 0, 0, R1 | C1},
        {100, 1, 0, 0, 0, P1 | D1},  // 200 ms after the first click
        {100, 0, 0, 0, 0, R1},       // no click, and the first click is forgotten
        {100, 1, 0, 0, 0, P1},       // so this is a first click again
        {100, 0, 0, 0, 0, R1 | C1},
    });
}

TEST_F(SerialMouseTest, SecondPressAfterTheDoubleClickTimeIsAFirstClick) {
    run({{1000, 0, 1, 0, 0, P2},
         {100, 0, 0, 0, 0, R2 | C2},
         {401, 0, 1, 0, 0, P2},  // 501 ms after the first press
         {100, 0, 0, 0, 0, R2 | C2},
         {300, 0, 1, 0, 0, P2 | D2}});
}

TEST_F(SerialMouseTest, PressMoveReleaseIsNoClick) {
    run({{0, 1, 0, 0, 0, P1}, {50, 1, 0, 4, -2, M}, {50, 0, 0, 4, -2, R1}});
}

TEST_F(SerialMouseTest, MotionReportsTheDifferenceSinceTheLastPass) {
    RecordingMouse mouse(Args{});
    mouse.posX = 7;
    mouse.posY = -3;
    mouse.UpdateState();
    EXPECT_EQ(mouse.state, M);
    EXPECT_EQ(mouse.dx, 7);
    EXPECT_EQ(mouse.dy, -3);
    mouse.posX = 5;
    mouse.UpdateState();
    EXPECT_EQ(mouse.dx, -2);
    EXPECT_EQ(mouse.dy, 0);
    mouse.UpdateState();
    EXPECT_EQ(mouse.state, 0u);
    EXPECT_EQ(mouse.dx, 0);
}

TEST_F(SerialMouseTest, ChordAndItsReleasesAreNoClicks) {
    run({
        {1000, 1, 0, 0, 0, P1},
        {50, 1, 1, 0, 0, P2 | CH},
        {50, 0, 1, 0, 0, R1},
        {50, 0, 0, 0, 0, R2},
    });
}

TEST_F(SerialMouseTest, BothButtonsInOnePacketAreAChord) {
    run({{1000, 1, 1, 0, 0, P1 | P2 | CH}, {50, 0, 0, 0, 0, R1 | R2}});
}

TEST_F(SerialMouseTest, NoChordWhenThePressIsADoubleClick) {
    run({
        {1000, 0, 1, 0, 0, P2},
        {50, 0, 0, 0, 0, R2 | C2},
        {50, 1, 0, 0, 0, P1},
        {50, 1, 1, 0, 0, P2 | D2},  // right pressed as a double-click: not a chord
    });
}

TEST_F(SerialMouseTest, StateCarriesOverToTheNextDeviceObject) {
    {
        RecordingMouse first(Args{});
        first.leftButton = 1;
        first.UpdateState();
        EXPECT_EQ(first.state, P1);
        first.leftButton = 0;
        first.UpdateState();
        EXPECT_EQ(first.state, R1 | C1);
    }
    host::clock::advance(100);
    RecordingMouse next(Args{});
    next.leftButton = 1;
    next.UpdateState();
    EXPECT_EQ(next.state, P1 | D1);
}
