// The driver polling loop, run on the test thread against the scripted second device. Its
// timing is checked by counting status reads and the pauses between them, never by the
// wall clock.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/event_log.h"
#include "host/kernel.h"
#include "host/kernel/clock_test_api.h"
#include "host/profile.h"
#include "host/sim/companion.h"
#include "host/sim/desktop.h"
#include "startup/settings/server_settings.h"
#include "tests/support/input_fixture.h"
#include "tests/support/message_catcher.h"
#include "tests/support/sequence.h"
#include "toolkit/messages.h"

using host::sim::MouseReport;
using input_test::InputTest;
using testing_support::MessageCatcher;
using testing_support::sameSequence;

namespace {

class PollDriverTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        host::sim::createCompanionSemaphore();
        testing::internal::CaptureStdout();
        device = makeDevice();
        testing::internal::GetCapturedStdout();
        SecondMouse = device.get();
        clearLog();
        // Pauses are recorded with the read they follow, and skipped: host time moves on
        // by the pause without waiting for it.
        host::clock::setSleepObserver([this](ULONG ms) {
            pauses.push_back(std::to_string(sim->device->reads()) + ":" + std::to_string(ms));
            return false;
        });
    }
    void TearDown() override {
        host::clock::setSleepObserver(nullptr);
        InputTest::TearDown();
    }

    // Runs the loop; the script says what each read sees, by read number.
    void run(std::function<void(unsigned)> script) {
        sim->device->setReadHook([script](unsigned n) {
            if (n > 5000) {  // a watchdog: a loop that fails to end fails the test
                ADD_FAILURE() << "the loop did not end";
                Settings.requestInputStop();
            }
            script(n);
        });
        firstRead = sim->device->reads() + 1;
        device->PollDriver();
        sim->device->setReadHook(nullptr);
    }
    // Read numbers counted from the first read of the last run.
    unsigned read(unsigned n) const { return firstRead - 1 + n; }
    std::string pause(unsigned n, ULONG ms) const {
        return std::to_string(read(n)) + ":" + std::to_string(ms);
    }
    void at(unsigned n, unsigned target, const MouseReport& r) {
        if (n == read(target))
            sim->device->queue(r);
    }
    void stopAt(unsigned n, unsigned target) {
        if (n == read(target))
            Settings.requestInputStop();
    }

    std::unique_ptr<SecondPointer> device;
    std::vector<std::string> pauses;
    unsigned firstRead = 1;
};

TEST_F(PollDriverTest, AnIdleDeviceKeepsThePaceForTheGraceThenRestsEveryHalfSecond) {
    pauses.clear();
    run([&](unsigned n) { stopAt(n, 7); });
    // Reads 1..4 (host ms 0 to 90) fall within the 100 ms grace: no Perform, the 30 ms pace.
    // From read 5 on every pass calls Perform and rests 500 ms; the stop is taken by the
    // Perform of read 7.
    EXPECT_TRUE(sameSequence(pauses, {pause(1, 30), pause(2, 30), pause(3, 30), pause(4, 30),
                                      pause(5, 500), pause(6, 500)}));
    EXPECT_EQ(sim->device->reads(), read(7));
}

TEST_F(PollDriverTest, MotionPacesAtThirtyAndTheStillPassClosesIt) {
    MessageCatcher action;
    device->SetWindows(&action, nullptr);
    LONG startX = device->cursorX, startY = device->cursorY;
    pauses.clear();
    run([&](unsigned n) {
        at(n, 1, {.dx = 5, .dy = 1});
        at(n, 2, {.dx = -1, .dy = 2});
        stopAt(n, 9);
    });
    device->SetWindows(nullptr, nullptr);
    // The still read 3 closes the movement; the grace runs 100 ms from it (reads 4 to 6).
    EXPECT_TRUE(sameSequence(pauses, {pause(1, 30), pause(2, 30), pause(3, 30), pause(4, 30),
                                      pause(5, 30), pause(6, 30), pause(7, 500), pause(8, 500)}));
    LONG x0 = startX + 5, y0 = startY - 1;
    EXPECT_TRUE(sameSequence(
        action.take(), {MessageCatcher::motion(5, -1, x0, y0),
                        // dx -1, dy 2: low half 0xFFFF, high half 0xFFFE; left by one, down by two
                        MessageCatcher::motion(-1, -2, x0 - 1, y0 - 2),
                        MessageCatcher::motion(0, 0, x0 - 1, y0 - 2)}));
}

TEST_F(PollDriverTest, TheFirstMotionAfterAnIdleSpellIsDropped) {
    MessageCatcher action;
    device->SetWindows(&action, nullptr);
    LONG x = device->cursorX, y = device->cursorY;
    pauses.clear();
    run([&](unsigned n) {
        at(n, 6, {.dx = 9, .dy = 9});
        at(n, 7, {.dx = 2});
        stopAt(n, 8);
    });
    device->SetWindows(nullptr, nullptr);
    // Read 6's motion, after the rest that began at read 5, moves nothing but brings back
    // the 30 ms pace.
    EXPECT_TRUE(sameSequence(pauses, {pause(1, 30), pause(2, 30), pause(3, 30), pause(4, 30),
                                      pause(5, 500), pause(6, 30), pause(7, 30)}));
    EXPECT_TRUE(sameSequence(action.take(), {MessageCatcher::motion(2, 0, x + 2, y)}));
}

TEST_F(PollDriverTest, ButtonsGiveClicksAtThePressAndAChordEndsTheLoop) {
    const struct {
        const char* rule;
        std::vector<BYTE> buttons;  // per read, from read 1
        std::vector<std::string> posts;
        bool chordEnds;
    } cases[] = {
        {"button 1 pressed alone", {1, 1, 0}, {MessageCatcher::command(0x0413)}, false},
        {"button 2 pressed alone", {2, 0}, {MessageCatcher::command(0x0416)}, false},
        {"both go down in the same pass", {3}, {}, true},
        {"button 2 held, then button 1", {2, 3}, {MessageCatcher::command(0x0416)}, true},
        {"button 1 held, then button 2", {1, 3}, {MessageCatcher::command(0x0413)}, true},
        {"a release sets nothing", {1, 0, 0}, {MessageCatcher::command(0x0413)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        MessageCatcher action;
        device->SetWindows(&action, nullptr);
        unsigned reads = 0;
        run([&](unsigned n) {
            unsigned i = n - read(1);
            if (i < c.buttons.size())
                sim->device->queue(MouseReport{.buttons = c.buttons[i]});
            reads = i + 1;
            if (!c.chordEnds)
                stopAt(n, static_cast<unsigned>(c.buttons.size()) + 1);
        });
        device->SetWindows(nullptr, nullptr);
        EXPECT_TRUE(sameSequence(action.take(), c.posts));
        // A chord ends the loop in the pass that sees it; otherwise only the stop request does.
        EXPECT_EQ(reads == c.buttons.size(), c.chordEnds);
        EXPECT_EQ(Settings.inputStopRequested, 0u);
        sim->device->clear();
        InputTest::clearLog();
    }
}

TEST_F(PollDriverTest, ScrollCommandsGoToTheScrollCommandWindowOnly) {
    MessageCatcher action, commands;
    device->SetWindows(&action, &commands);
    run([&](unsigned n) {
        for (BYTE c = 1; c <= 5; ++c)
            at(n, c, {.scroll = c});
        stopAt(n, 106);
    });
    device->SetWindows(nullptr, nullptr);
    EXPECT_TRUE(sameSequence(commands.take(),
                             {MessageCatcher::command(0x109D), MessageCatcher::command(0x109E),
                              MessageCatcher::command(0x109B), MessageCatcher::command(0x109C)}));
    EXPECT_TRUE(action.take().empty());
}

TEST_F(PollDriverTest, AScrollCommandWithoutAWindowStillWakesTheLoop) {
    pauses.clear();
    run([&](unsigned n) {
        at(n, 6, {.scroll = 3});
        stopAt(n, 11);
    });
    // Read 6 starts the grace again: 100 ms at the 30 ms pace, not a 500 ms rest.
    EXPECT_TRUE(sameSequence(
        pauses, {pause(1, 30), pause(2, 30), pause(3, 30), pause(4, 30), pause(5, 500),
                 pause(6, 30), pause(7, 30), pause(8, 30), pause(9, 30), pause(10, 500)}));
}

TEST_F(PollDriverTest, WithoutAnActionWindowMotionStillMovesTheCursorWithinBounds) {
    device->minX = 10;
    device->maxX = 5;  // a minimum above its maximum: the maximum wins
    device->minY = 0;
    device->maxY = 767;
    LONG y = device->cursorY;
    run([&](unsigned n) {
        at(n, 1, {.dx = -300, .dy = -30000});
        stopAt(n, 2);
    });
    EXPECT_EQ(device->cursorX, 5);
    EXPECT_EQ(device->cursorY, 767);
    EXPECT_NE(y, 767);
}

// The bounds were set once, so a lens or window moved to the corner of a screen that then
// shrank (a resolution change) stayed beyond its new edge; they follow the screen, and a
// cursor left outside comes back at the next pass.
TEST_F(PollDriverTest, TheCursorBoundsFollowTheScreenWhenItShrinks) {
    MessageCatcher action;
    device->SetWindows(&action, nullptr);
    run([&](unsigned n) {
        at(n, 1, {.dx = 1, .dy = 0});  // dropped: the first motion after an idle spell
        at(n, 2, {.dx = 30000, .dy = -30000});
        stopAt(n, 3);
    });
    EXPECT_EQ(device->cursorX, 1023);
    EXPECT_EQ(device->cursorY, 767);

    host::sim::setScreenSize(640, 480);
    action.take();
    device->state = 0;
    device->Perform();
    EXPECT_EQ(device->maxX, 639);
    EXPECT_EQ(device->maxY, 479);
    EXPECT_EQ(device->cursorX, 639) << "back on the screen without a motion";
    EXPECT_EQ(device->cursorY, 479);
    EXPECT_FALSE(action.take().empty()) << "the action window is told where it now is";
    device->SetWindows(nullptr, nullptr);
    host::sim::setScreenSize(1024, 768);
}

TEST_F(PollDriverTest, AStopRequestWhileIdleEndsTheLoopAndEndInputQuitsTheActionWindow) {
    MessageCatcher action;
    device->SetWindows(&action, nullptr);
    run([&](unsigned n) { stopAt(n, 150); });
    EXPECT_EQ(Settings.inputStopRequested, 0u);  // taken
    EXPECT_EQ(sim->device->reads(), read(150));
    device->EndInput();
    EXPECT_EQ(device->ended, 1u);
    EXPECT_TRUE(action.take().empty());
    EXPECT_TRUE(action.quitSeen());
    device->SetWindows(nullptr, nullptr);
}

TEST_F(PollDriverTest, TheCompanionSemaphoreReloadsReconfiguresAndEndsTheLoop) {
    MessageCatcher action;
    device->SetWindows(&action, nullptr);
    run([&](unsigned n) {
        if (n == read(101))
            host::sim::postCompanionSemaphore();
    });
    // The loop ended after the pass that saw the post; the reconfiguration read once more.
    EXPECT_EQ(sim->device->reads(), read(101) + 1);
    // After the loop's status reads the stick is configured once more.
    auto requests = mouseFunctions();
    auto last112 = std::find(requests.rbegin(), requests.rend(), "112");
    ASSERT_NE(last112, requests.rend());
    std::vector<std::string> tail(last112.base() - 1, requests.end());
    tail.resize(std::min<std::size_t>(tail.size(), 5));
    EXPECT_TRUE(sameSequence(tail, {"112", "107", "95", "91", "91"}));
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "95"), 101 + 1);
    HEV sem = 0;
    ASSERT_EQ(DosOpenEventSem(host::sim::COMPANION_SEMAPHORE, &sem), NO_ERROR);
    ULONG count = 99;
    EXPECT_EQ(DosQueryEventSem(sem, &count), NO_ERROR);
    EXPECT_EQ(count, 0u);  // reset by the loop
    DosCloseEventSem(sem);
    device->EndInput();
    EXPECT_TRUE(action.take().empty());
    EXPECT_TRUE(action.quitSeen());
    device->SetWindows(nullptr, nullptr);
}

std::vector<std::string> tones() {
    std::vector<std::string> out;
    for (const auto& e : host::log::events("tone"))
        out.push_back(std::to_string(e.data["frequency"].get<int>()) + "/" +
                      std::to_string(e.data["duration"].get<int>()));
    return out;
}

TEST_F(PollDriverTest, ALostCompanionSemaphoreAsksTheServerToQuitInEveryPass) {
    MessageCatcher control;
    Settings.controlWindow = control.hwnd;
    run([&](unsigned n) {
        if (n == read(102)) {
            // Close every open of the semaphore, the loop's own included: its handle goes stale.
            HEV sem = 0;
            DosOpenEventSem(host::sim::COMPANION_SEMAPHORE, &sem);
            while (DosCloseEventSem(sem) == NO_ERROR) {
            }
        }
        stopAt(n, 104);
    });
    // Passes 102 and 103 query the stale handle; pass 104 ends on the stop request.
    EXPECT_TRUE(
        sameSequence(control.take(), {MessageCatcher::serverQuit(), MessageCatcher::serverQuit()}));
    const std::vector<std::string> four = {"100/400", "200/300", "300/200", "400/100"};
    std::vector<std::string> twice = four;
    twice.insert(twice.end(), four.begin(), four.end());
    EXPECT_TRUE(sameSequence(tones(), twice));
    Settings.controlWindow = 0;
}

TEST_F(PollDriverTest, WithoutTheCompanionSemaphoreTheLoopRunsOn) {
    host::sim::removeCompanionSemaphore();
    run([&](unsigned n) { stopAt(n, 110); });
    EXPECT_EQ(sim->device->reads(), read(110));
    EXPECT_TRUE(host::log::events("tone").empty());
}

TEST_F(PollDriverTest, PerformPostsAtMostOneCommandChosenByTheFirstBit) {
    const struct {
        ULONG state;
        std::vector<std::string> posts;
        int result;
    } cases[] = {
        {0x0004, {MessageCatcher::command(0x0413)}, 1},
        {0x0040, {MessageCatcher::command(0x0416)}, 1},
        {0x0008, {MessageCatcher::command(0x0073)}, 1},
        {0x0080, {MessageCatcher::command(0x0076)}, 1},
        {0x0044, {MessageCatcher::command(0x0413)}, 1},
        {0x0088, {MessageCatcher::command(0x0073)}, 1},
        {0x0033, {}, 1},  // pressed and released bits post nothing
        {0x4004, {}, 0},  // a chord ends the loop before anything is posted
    };
    MessageCatcher action;
    device->SetWindows(&action, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        device->state = c.state;
        EXPECT_EQ(device->Perform(), c.result);
        EXPECT_TRUE(sameSequence(action.take(), c.posts));
    }
    device->SetWindows(nullptr, nullptr);
}

// A hand moving slowly reports less often than the loop reads. Each report must be acted on,
// however far apart they come within the grace; only the first one after a rest is dropped.
TEST_F(PollDriverTest, ReportsFiftyMillisecondsApartAreAllActedOn) {
    MessageCatcher action;
    device->SetWindows(&action, nullptr);
    LONG x = device->cursorX;
    ULONG start = host::clock::now();
    int sent = 0;
    run([&](unsigned n) {
        ULONG t = host::clock::now() - start;
        if (sent < 10 && t >= 50u * sent) {
            sim->device->queue(MouseReport{.dx = 3});
            ++sent;
        }
        if (sent == 10 && t >= 600)
            Settings.requestInputStop();
        (void)n;
    });
    device->SetWindows(nullptr, nullptr);
    // The first report comes as the loop starts, within its grace: not one is dropped.
    EXPECT_EQ(device->cursorX, x + 30);
    int moves = 0;
    for (const std::string& m : action.take())
        moves += m.rfind("motion 00000003 ", 0) == 0;
    EXPECT_EQ(moves, 10);
}

TEST_F(PollDriverTest, ReportsDuringThePausePostTheMotionSoFarAndAClickClosesThePass) {
    // Each active pause is ended by the device after 10 ms, as a device with input does. The
    // pauses' lengths are the pass's time left: host time stands still but for the pauses, so
    // a slow pass on a loaded machine gains no millisecond.
    host::clock::setSkippedSleepLength([](ULONG ms) { return ms <= 30 ? 10 : ms; });
    struct HeldClock {
        HeldClock() { host::clock::holdStill(true); }
        ~HeldClock() { host::clock::holdStill(false); }
    } held;
    MessageCatcher action;
    device->SetWindows(&action, nullptr);
    LONG x = device->cursorX, y = device->cursorY;
    // Read 1 starts a movement; reads 2 and 3 come in the pause after it; read 4 is the
    // next pass.
    pauses.clear();
    run([&](unsigned n) {
        at(n, 1, {.dx = 4});
        at(n, 2, {.dx = 2, .dy = 1});
        at(n, 3, {.dx = 3});
        at(n, 4, {.dx = 1});
        stopAt(n, 5);
    });
    EXPECT_TRUE(sameSequence(action.take(), {MessageCatcher::motion(4, 0, x + 4, y),
                                             MessageCatcher::soFar(2, -1, x + 6, y - 1),
                                             MessageCatcher::soFar(5, -1, x + 9, y - 1),
                                             MessageCatcher::motion(6, -1, x + 10, y - 1)}));
    EXPECT_TRUE(sameSequence(pauses, {pause(1, 30), pause(2, 20), pause(3, 10), pause(4, 30),
                                      pause(5, 20), pause(6, 10)}));

    // A button pressed in the pause is not kept waiting: its read closes the pass.
    x = device->cursorX, y = device->cursorY;
    pauses.clear();
    run([&](unsigned n) {
        at(n, 1, {.dx = 4});
        at(n, 2, {.buttons = 1});
        at(n, 3, {.buttons = 0});
        stopAt(n, 3);
    });
    EXPECT_TRUE(sameSequence(
        action.take(), {MessageCatcher::motion(4, 0, x + 4, y),
                        MessageCatcher::motion(0, 0, x + 4, y), MessageCatcher::command(0x0413)}));
    // Read 2 ends the pause after 10 ms, and the pass that it closed starts a new one.
    ASSERT_GE(pauses.size(), 2u);
    EXPECT_TRUE(sameSequence({pauses[0], pauses[1]}, {pause(1, 30), pause(2, 30)}));

    // Asked to post at the end of the pass, the loop sleeps its pauses out unread.
    PrfWriteProfileString(HINI_USERPROFILE, "AmbidexHost", "ScrollAtPassEnd", "1");
    x = device->cursorX, y = device->cursorY;
    pauses.clear();
    run([&](unsigned n) {
        at(n, 1, {.dx = 4});
        at(n, 2, {.dx = 2});
        stopAt(n, 2);
    });
    EXPECT_TRUE(sameSequence(action.take(), {MessageCatcher::motion(4, 0, x + 4, y)}));
    EXPECT_TRUE(sameSequence(pauses, {pause(1, 30), pause(1, 20), pause(1, 10)}));
    host::clock::setSkippedSleepLength(nullptr);
    device->SetWindows(nullptr, nullptr);
}

}  // namespace
