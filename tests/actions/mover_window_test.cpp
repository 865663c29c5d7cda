#include "actions/mover_window.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/event_log.h"
#include "host/kernel.h"
#include "host/kernel/clock_test_api.h"
#include "host/profile.h"
#include "host/sim/desktop.h"
#include "host/window.h"
#include "startup/settings/server_settings.h"
#include "tests/support/foreign_desktop.h"
#include "tests/support/input_fixture.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

using deskfix::Tone;
using host::sim::MouseReport;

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

TEST_F(MoverTest, AFailedMoveDropsTheWindowWhetherAPassEndedOrNot) {
    for (ULONG msg : {UM_DEVICE_MOTION, UM_DEVICE_MOTION_SO_FAR}) {
        host::log::clear();
        HWND w = deskfix::addWindow("w", HWND_DESKTOP, 100, 100, 200, 200);
        host::sim::setPointerPos(150, 150);
        click();
        host::sim::closeForeignWindow(w);
        host::log::clear();
        mover->postMsg(msg, MPFROM2SHORT(5, 5), MPFROM2SHORT(105, 105));
        LiteWindow::drainMessages();
        EXPECT_EQ(mover->grabbedWindow, 0u) << msg;
        EXPECT_EQ(deskfix::tones(), (std::vector<Tone>{kDropped})) << msg;
        motion(5, 5);  // nothing held: no further tone
        EXPECT_EQ(deskfix::tones().size(), 1u) << msg;
    }
}

TEST_F(MoverTest, PositionsFromInsideAPassMoveTheWindowOnceAFrameAndThePassesAlways) {
    HWND w = deskfix::addWindow("w", HWND_DESKTOP, 100, 100, 200, 200);
    host::sim::setPointerPos(150, 150);
    click();
    host::clock::holdStill(true);
    struct Step {
        ULONG after;  // host ms after the step before
        ULONG msg;
        LONG x;
        LONG left;  // where the window is then
    };
    const Step steps[] = {
        {0, UM_DEVICE_MOTION_SO_FAR, 101, 101},  // the first one moves it
        {5, UM_DEVICE_MOTION_SO_FAR, 102, 101},  // within the frame: skipped
        {5, UM_DEVICE_MOTION, 103, 103},         // the pass's own always
        {15, UM_DEVICE_MOTION_SO_FAR, 104, 103},
        {1, UM_DEVICE_MOTION_SO_FAR, 105, 105},  // a frame after the last move
        {40, UM_DEVICE_MOTION_SO_FAR, 106, 106},
    };
    for (const Step& s : steps) {
        host::clock::advance(s.after);
        mover->postMsg(s.msg, 0, MPFROM2SHORT(s.x, 100));
        LiteWindow::drainMessages();
        EXPECT_EQ(where(w).x, s.left) << "after the position " << s.x;
    }
    // A pass's position in a backlog of positions from inside the next one: the newest moves
    // the window, whatever the frame.
    mover->postMsg(UM_DEVICE_MOTION, 0, MPFROM2SHORT(107, 100));
    mover->postMsg(UM_DEVICE_MOTION_SO_FAR, 0, MPFROM2SHORT(108, 100));
    LiteWindow::drainMessages();
    EXPECT_EQ(where(w).x, 108);
    host::clock::holdStill(false);
}

// The real polling loop moves the window held: its pauses are skipped (host time moves on by
// them) and end after 10 ms, as a device with input ends them, so the loop reads at 0, 10, 20
// ms and closes its passes at 30, 60, ... The server's messages are handled at every read.
class MoverLoopTest : public MoverTest {
  protected:
    struct Place {
        ULONG at;  // host ms since the loop started
        LONG x, y;
    };
    // Runs the loop for 200 ms of host time with the reports (at: ms since its start); the
    // window's place at every read, and where it is left.
    std::vector<Place> follow(HWND w, std::vector<MouseReport> reports, bool atPassEnd) {
        PrfWriteProfileString(HINI_USERPROFILE, "AmbidexHost", "ScrollAtPassEnd",
                              atPassEnd ? "1" : "0");
        host::clock::setSleepObserver([](ULONG) { return false; });
        host::clock::setSkippedSleepLength([](ULONG ms) { return ms <= 30 ? 10 : ms; });
        const ULONG start = host::clock::now();
        for (MouseReport& r : reports)
            r.at += start;
        sim->device->queue(reports);
        std::vector<Place> places;
        sim->device->setReadHook([&](unsigned) {
            LiteWindow::drainMessages();
            const SWP swp = where(w);
            places.push_back({host::clock::now() - start, swp.x, swp.y});
            if (host::clock::now() - start >= 200)
                Settings.requestInputStop();
        });
        device->PollDriver();
        sim->device->setReadHook(nullptr);
        host::clock::setSkippedSleepLength(nullptr);
        host::clock::setSleepObserver(nullptr);
        LiteWindow::drainMessages();
        const SWP swp = where(w);
        places.push_back({host::clock::now() - start, swp.x, swp.y});
        return places;
    }
};

TEST_F(MoverLoopTest, ReportsMoveTheWindowInsideThePassAndItEndsWhereThePassesLeaveIt) {
    struct Case {
        const char* motion;
        std::vector<MouseReport> reports;  // dy is up on the device, down on the screen
    };
    const Case cases[] = {
        {"right in three reports of one pass",
         {{.dx = 4, .at = 5},
          {.dx = 2, .dy = 1, .at = 15},
          {.dx = 3, .at = 25},
          {.dx = 1, .at = 35}}},
        {"right, then back past the start in the same pass",
         {{.dx = 6, .at = 5}, {.dx = -9, .dy = -2, .at = 15}, {.dx = 1, .at = 25}}},
        {"against the screen's right edge and back",
         {{.dx = 3000, .at = 5}, {.dx = 3000, .at = 15}, {.dx = -10, .at = 25}}},
        {"slowly, 50 ms apart, over several passes",
         {{.dx = -3, .dy = 2, .at = 5}, {.dx = -3, .at = 55}, {.dx = -3, .dy = -1, .at = 105}}},
    };
    for (const Case& c : cases) {
        Place left[2];
        for (bool atPassEnd : {true, false}) {
            HWND w = deskfix::addWindow(c.motion, HWND_DESKTOP, 200, 200, 300, 100);
            host::sim::setPointerPos(250, 250);
            click();
            ASSERT_EQ(mover->grabbedWindow, w) << c.motion;
            host::log::clear();
            const std::vector<Place> places = follow(w, c.reports, atPassEnd);
            left[atPassEnd] = places.back();
            // The first report is read at 10 ms, and when due its motion is handled at the
            // read of 20 ms; the pass it belongs to closes at 30 ms.
            Place before{};
            for (const Place& p : places)
                if (p.at < 30)
                    before = p;
            EXPECT_EQ(before.x != 200 || before.y != 200, !atPassEnd)
                << c.motion << (atPassEnd ? ", at the pass's end" : ", when due");
            host::sim::closeForeignWindow(w);
        }
        EXPECT_EQ(left[0].x, left[1].x) << c.motion;
        EXPECT_EQ(left[0].y, left[1].y) << c.motion;
    }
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
