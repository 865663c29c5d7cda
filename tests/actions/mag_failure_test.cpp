// The lens's fatal reports: a refresh timer that cannot start, a screen space, a paint or the
// paint's copy that the host refuses. Each ends the process with the window system's error.
#include <functional>

#include <gtest/gtest.h>

#include "host/sim/graphics_faults.h"
#include "tests/actions/mag_fixture.h"

namespace {

using magfix::MagTest;

using MagDeathTest = MagTest;

// EXPECT_EXIT runs each case in a child process, so the exit ends only the child, and each case
// builds its own lens.
TEST_F(MagDeathTest, RefusedHostCallsAreFatalReports) {
    struct Case {
        const char* rule;
        std::function<void(MagDeathTest&)> run;
        const char* text;
        // The exit status keeps only the low byte: 8217 is 0x2019, so 0x19 = 25 is expected, and
        // 8215 gives 0x17 = 23.
        int status;
    };
    // Arms a refusal for a coming call of the named function; arming it before or after start()
    // decides which call meets it.
    auto failNext = [](const char* function) {
        host::sim::failNextGraphicsCall(function, WINERR_INSUFFICIENT_MEMORY);
    };
    const Case cases[] = {
        {"the refresh timer",
         [&](MagDeathTest& t) {
             // Armed before the lens exists, because the timer is started within start().
             failNext("WinStartTimer");
             t.start(0);
         },
         "in function WinStartTimer RC=8217/0x2019 in procedure MagWindow::wndProc Parm=0",
         8217 & 0xFF},
        {"the screen for a capture",
         [&](MagDeathTest& t) {
             failNext("WinGetPS");
             t.start(0);
         },
         "in function WinGetPS Desktop RC=8217/0x2019 in procedure MagWindow::wndProc Parm=0",
         8217 & 0xFF},
        {"the screen for a move",
         [&](MagDeathTest& t) {
             t.start(0);
             // The first capture inside start() has already had its screen space, so the refusal
             // meets the move.
             failNext("WinGetPS");
             t.moveLens(10, 10);
         },
         "in function WinGetPS Desktop RC=8217/0x2019 in procedure MagWindow::wndProc Parm=0",
         8217 & 0xFF},
        {"the screen for a paint of the band above",
         [&](MagDeathTest& t) {
             t.start(1);
             // With MagAbove the picture comes from the band over the lens, and the paint itself
             // needs the screen space.
             failNext("WinGetPS");
             t.moveLens(10, 10);
         },
         "in function WinGetPS Desktop RC=8217/0x2019 in procedure MagWindow::wndProc Parm=0",
         8217 & 0xFF},
        {"the paint",
         [&](MagDeathTest& t) {
             t.start(0);
             failNext("WinBeginPaint");
             t.moveLens(10, 10);
         },
         "in function WinBeginPaint RC=8217/0x2019 in procedure MagWindow::wndProc Parm=0",
         8217 & 0xFF},
        {"the paint's copy from a bitmap that is gone",
         [&](MagDeathTest& t) {
             // No refusal is armed here: the copy fails for want of a bitmap, hence 8215 instead
             // of 8217.
             t.start(0);
             // Both: a move makes its repaired read the kept copy by exchanging them.
             t.mag->background.releaseBitmap();
             t.mag->scratch.releaseBitmap();
             t.moveLens(10, 10);
         },
         "in function GpiBitBlt RC=8215/0x2017 in procedure MagWindow::wndProc Parm=0",
         8215 & 0xFF},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(c.run(*this), testing::ExitedWithCode(c.status), c.text) << c.rule;
}

}  // namespace
