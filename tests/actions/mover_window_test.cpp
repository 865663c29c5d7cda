#include "actions/mover_window.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "host/event_log.h"
#include "host/kernel.h"
#include "host/sim/desktop.h"
#include "host/window.h"
#include "startup/settings/server_settings.h"
#include "tests/support/foreign_desktop.h"
#include "tests/support/input_fixture.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

using deskfix::Tone;

namespace {

constexpr Tone kPickedUp{1000, 20};
constexpr Tone kRefused{1000, 100};
constexpr Tone kNothingThere{2000, 100};
constexpr Tone kDropped{1000, 100};

class MoverTest : public input_test::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_TRUE(LiteWindowResources::threadInit(false));
        device = makeDevice();
        SecondMouse = device.get();
        mover.emplace();
        LiteWindow::drainMessages();
        device->SetWindows(&*mover, nullptr);
        Settings.MoveRaise = 1;
        host::log::clear();
    }
    void TearDown() override {
        device->SetWindows(nullptr, nullptr);
        mover.reset();
        device.reset();
        LiteWindowResources::threadTerm();
        InputTest::TearDown();
    }

    // One pass of the device as the input thread makes it, then the server's dispatch.
    void pass(LONG dx, LONG dy, ULONG state) {
        device->dx = dx;
        device->dy = dy;
        device->state = state;
        device->Perform();
        LiteWindow::drainMessages();
    }
    void click() { pass(0, 0, EVENT_CLICK1); }
    void motion(LONG dx, LONG up) { pass(dx, -up, EVENT_MOTION); }

    SWP where(HWND hwnd) {
        SWP swp{};
        EXPECT_TRUE(WinQueryWindowPos(hwnd, &swp));
        return swp;
    }

    std::unique_ptr<SecondPointer> device;
    std::optional<MoverWindow> mover;
};

TEST_F(MoverTest, PickUpTakesTheTopLevelWindowAndSetsBoundsAndCursor) {
    deskfix::Editor ed = deskfix::addEditor("ed", 100, 150);  // 400 x 300
    HWND front = deskfix::addWindow("front", HWND_DESKTOP, 600, 500, 50, 50);
    host::sim::setPointerPos(480, 300);  // over the editor's vertical bar
    click();
    EXPECT_EQ(mover->grabbedWindow, ed.frame);
    EXPECT_EQ(device->minX, 1 - 400);
    EXPECT_EQ(device->minY, 1 - 300);
    EXPECT_EQ(device->maxX, 1023);
    EXPECT_EQ(device->maxY, 767);
    EXPECT_EQ(device->cursorX, 100);
    EXPECT_EQ(device->cursorY, 150);
    EXPECT_EQ(host::sim::foreignWindows(), (std::vector<HWND>{ed.frame, front}));  // raised
    EXPECT_EQ(deskfix::tones(), (std::vector<Tone>{kPickedUp}));

    // The lower-left corner follows the cursor; MoveRaise raises at every move.
    WinSetWindowPos(front, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    motion(30, -20);
    EXPECT_EQ(where(ed.frame).x, 130);
    EXPECT_EQ(where(ed.frame).y, 130);
    EXPECT_EQ(host::sim::foreignWindows().front(), ed.frame);
}

// The mover took the screen's size once, when it was made: after the screen shrank it set
// the old bounds at every pick-up, and a window moved to the corner left the screen.
TEST_F(MoverTest, APickUpAfterTheScreenShrankKeepsTheWindowOnTheNewScreen) {
    deskfix::Editor ed = deskfix::addEditor("ed", 100, 150);  // 400 x 300
    host::sim::setScreenSize(800, 600);
    host::sim::setPointerPos(480, 300);
    click();
    ASSERT_EQ(mover->grabbedWindow, ed.frame);
    EXPECT_EQ(device->maxX, 799);
    EXPECT_EQ(device->maxY, 599);
    motion(5000, 5000);
    EXPECT_EQ(where(ed.frame).x, 799);
    EXPECT_EQ(where(ed.frame).y, 599);
    host::sim::setScreenSize(1024, 768);
}

TEST_F(MoverTest, PickUpRefusals) {
    struct Case {
        const char* rule;
        LONG cx, cy;
        Tone tone;
        bool held;
    };
    const Case cases[] = {
        {"as wide as the screen", 1024, 100, kRefused, false},
        {"as tall as the screen", 100, 768, kRefused, false},
        {"wider than the screen", 2000, 100, kRefused, false},
        {"one pel narrower and shorter", 1023, 767, kPickedUp, true},
    };
    for (const Case& c : cases) {
        host::log::clear();
        HWND w = deskfix::addWindow(c.rule, HWND_DESKTOP, 0, 0, c.cx, c.cy);
        host::sim::setPointerPos(10, 10);
        click();
        EXPECT_EQ(mover->grabbedWindow, c.held ? w : 0u) << c.rule;
        EXPECT_EQ(deskfix::tones(), (std::vector<Tone>{c.tone})) << c.rule;
        host::sim::closeForeignWindow(w);
    }

    // The bare desktop is as large as the screen; off the screen there is nothing at all.
    // Both drop the window held before.
    host::log::clear();
    host::sim::setPointerPos(500, 400);
    click();
    EXPECT_EQ(mover->grabbedWindow, 0u);
    HWND w = deskfix::addWindow("w", HWND_DESKTOP, 0, 0, 100, 100);
    host::sim::setPointerPos(10, 10);
    click();
    EXPECT_EQ(mover->grabbedWindow, w);
    host::sim::setPointerPos(-1, 10);
    click();
    EXPECT_EQ(mover->grabbedWindow, 0u);
    EXPECT_EQ(deskfix::tones(), (std::vector<Tone>{kRefused, kPickedUp, kNothingThere}));
    EXPECT_TRUE(host::log::events("move").empty());
}

TEST_F(MoverTest, AWindowMovedHardLeftKeepsOneColumnOnTheScreen) {
    HWND w = deskfix::addWindow("w", HWND_DESKTOP, 200, 200, 300, 100);
    host::sim::setPointerPos(250, 250);
    click();
    motion(-5000, -5000);
    EXPECT_EQ(where(w).x, 1 - 300);
    EXPECT_EQ(where(w).y, 1 - 100);
    motion(9000, 9000);
    EXPECT_EQ(where(w).x, 1023);
    EXPECT_EQ(where(w).y, 767);
}

TEST_F(MoverTest, WithoutMoveRaiseTheWindowKeepsItsPlaceAndABurstMovesOnce) {
    Settings.MoveRaise = 0;
    HWND back = deskfix::addWindow("back", HWND_DESKTOP, 100, 100, 200, 200);
    HWND front = deskfix::addWindow("front", HWND_DESKTOP, 250, 250, 200, 200);
    host::sim::setPointerPos(150, 150);
    click();
    ASSERT_EQ(mover->grabbedWindow, back);
    host::log::clear();
    for (int i = 1; i <= 3; ++i)
        mover->postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 0), MPFROM2SHORT(100 + i, 90 - i));
    LiteWindow::drainMessages();
    auto moves = host::log::events("move");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].data["x"], 103);
    EXPECT_EQ(moves[0].data["y"], 87);
    EXPECT_TRUE(host::log::events("raise").empty());
    EXPECT_EQ(host::sim::foreignWindows(), (std::vector<HWND>{front, back}));
}

TEST_F(MoverTest, AFailedMoveDropsTheWindow) {
    HWND w = deskfix::addWindow("w", HWND_DESKTOP, 100, 100, 200, 200);
    host::sim::setPointerPos(150, 150);
    click();
    host::sim::closeForeignWindow(w);
    host::log::clear();
    motion(5, 5);
    EXPECT_EQ(mover->grabbedWindow, 0u);
    EXPECT_EQ(deskfix::tones(), (std::vector<Tone>{kDropped}));
    motion(5, 5);  // nothing held: no further tone
    EXPECT_EQ(deskfix::tones().size(), 1u);
}

TEST_F(MoverTest, OtherCommandsDoNothing) {
    deskfix::addWindow("w", HWND_DESKTOP, 100, 100, 200, 200);
    host::sim::setPointerPos(150, 150);
    for (ULONG code : {CMD_BUTTON2_CLICK, CMD_BUTTON1_DBLCLK, CMD_SCROLL_UP}) {
        mover->postMsg(UM_DEVICE_COMMAND, code, 0);
        LiteWindow::drainMessages();
    }
    EXPECT_EQ(mover->grabbedWindow, 0u);
    EXPECT_TRUE(deskfix::tones().empty());
}

// The input thread reads the cursor in two steps inside its program code; the pick-up's two
// stores must never fall between them.
std::atomic<bool> readerStop{false};
std::atomic<int> mixedPairs{0};
std::atomic<int> readerPasses{0};

void cursorReader(ULONG) {
    while (!readerStop) {
        LONG x = SecondMouse->cursorX;
        // A pass's worth of program work between the two reads, without a host call.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
        while (std::chrono::steady_clock::now() < until) {
        }
        LONG y = SecondMouse->cursorY;
        if ((x == 100) != (y == 150))
            ++mixedPairs;
        ++readerPasses;
        DosSleep(1);
    }
}

TEST_F(MoverTest, CursorStoresAreMadeInsideTheCriticalSection) {
    deskfix::addWindow("w", HWND_DESKTOP, 100, 150, 200, 200);
    TID reader = 0;
    ASSERT_EQ(DosCreateThread(&reader, cursorReader, 0, 0, 20480), NO_ERROR);
    while (readerPasses < 2)
        DosSleep(1);
    for (int i = 0; i < 10; ++i) {
        DosEnterCritSec();
        device->cursorX = 5;
        device->cursorY = 5;
        DosExitCritSec();
        DosSleep(2 + i % 2);  // the pick-up comes at varying points of the reader's pass
        host::sim::setPointerPos(150 + i, 200);
        click();
    }
    readerStop = true;
    ASSERT_EQ(DosWaitThread(&reader, 0), NO_ERROR);
    EXPECT_EQ(mixedPairs, 0);
}

}  // namespace
