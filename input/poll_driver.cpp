// The driver polling loop and the pass it hands to the action window.
#include <algorithm>
#include <cstring>

#include "host/kernel.h"
#include "host/profile.h"
#include "host/window.h"
#include "input/post_scope.h"
#include "input/second_pointer.h"
#include "startup/settings/server_settings.h"
#include "toolkit/lite_window.h"
#include "toolkit/messages.h"

namespace {

constexpr const char* COMPANION_SEMAPHORE = "\\SEM32\\AUXPTR\\MAIN";
// A resting device costs two wake-ups a second, and a stop request is still taken within
// half a second.
constexpr ULONG ACTIVE_PAUSE = 30;
constexpr ULONG IDLE_PAUSE = 500;

ULONG scrollCommand(BYTE command) {
    switch (command) {
        case DRIVER_SCROLL_UP:
            return CMD_SCROLL_UP;
        case DRIVER_SCROLL_DOWN:
            return CMD_SCROLL_DOWN;
        case DRIVER_SCROLL_LEFT:
            return CMD_SCROLL_LEFT;
        case DRIVER_SCROLL_RIGHT:
            return CMD_SCROLL_RIGHT;
        default:
            return 0;
    }
}

ULONG msCount() {
    ULONG ms = 0;
    DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms);
    return ms;
}

// Several reads make up one pass: its motion stays within what one message carries.
LONG clampShort(LONG v) {
    return std::clamp<LONG>(v, -32768, 32767);
}

// Bounds are rewritten by other windows; when a minimum passes its maximum, the maximum wins.
LONG clampCursor(long long v, LONG lo, LONG hi) {
    return static_cast<LONG>(std::min<long long>(std::max<long long>(v, lo), hi));
}

// Scrolls are posted as the reports of a pass make them due, unless the machine's settings
// ask for them at the end of the pass only.
bool scrollsWhenDue() {
    char text[8] = {};
    PrfQueryProfileString(HINI_USERPROFILE, "AmbidexHost", "ScrollAtPassEnd", "0", text,
                          sizeof text);
    return std::strcmp(text, "1") != 0;
}

void reportLostCompanion() {
    if (Settings.controlWindow != 0) {
        WinPostMsg(Settings.controlWindow, UM_SERVER_QUIT, 0, 0);
        DosBeep(100, 400);
        DosBeep(200, 300);
        DosBeep(300, 200);
        DosBeep(400, 100);
    }
}

}  // namespace

[[gnu::hot]] SecondPointer::PassResult SecondPointer::PollPass(PollState& loop) {
    if (loop.holdStatus)
        loop.holdStatus = false;  // the pause's last read is this pass's block
    else
        readStatus(loop);  // a failed read leaves the last block, and the pass uses it
    bool active = loop.scrolled;
    loop.scrolled = false;

    LONG moveX = loop.soFarX;
    LONG moveY = loop.soFarY;
    loop.soFarX = loop.soFarY = 0;
    ULONG passState = 0;
    if (moveX != 0 || moveY != 0)
        passState |= EVENT_MOTION;

    BYTE b = status.buttons;
    BYTE p = loop.previousButtons;
    if ((b & 3) == 3 && (p & 3) != 3)
        passState |= EVENT_CHORD;
    else if ((b & DRIVER_BUTTON1) && !(p & DRIVER_BUTTON1))
        passState |= EVENT_CLICK1;
    else if ((b & DRIVER_BUTTON2) && !(p & DRIVER_BUTTON2))
        passState |= EVENT_CLICK2;
    loop.previousButtons = b;

    // The first still pass after motion reports motion once more, with zero deltas, so the
    // action window can close the movement.
    if (!(passState & EVENT_MOTION) && loop.previousMotion) {
        passState |= EVENT_MOTION;
        moveX = moveY = 0;
        loop.previousMotion = false;
    } else {
        loop.previousMotion = (passState & EVENT_MOTION) != 0;
    }

    // A scroll command wakes the loop and is never dropped; otherwise the first motion after
    // an idle spell is.
    const bool busy = active || passState != 0;
    if (passState != 0 && loop.idle && !active) {
        passState &= ~EVENT_MOTION;
        moveX = moveY = 0;
        loop.previousMotion = false;
    }
    // The pause that came before has just read the clock as it ended: the pass takes that
    // reading rather than reading it again.
    const bool havePauseEnd = loop.pauseEnded;
    loop.pauseEnded = false;
    if (busy) {
        loop.idle = false;
    } else if (!loop.idle) {
        const ULONG now = havePauseEnd ? loop.pauseEnd : msCount();
        if (!loop.started) {
            loop.lastActive = now;  // the grace runs from the start, as after a motion
            loop.started = true;
        }
        if (now - loop.lastActive < POLL_GRACE_MS)
            return PassResult::Again;
        loop.idle = true;
    }

    dx = moveX;
    dy = moveY;
    state = passState;
    const bool more = Perform() != 0;
    // A busy pass without the pause's reading reads the clock after Perform has handed its
    // motion over: the action window's thread starts waking a clock read sooner. The grace is
    // counted in tens of milliseconds, so the microseconds between make no difference to it.
    if (busy) {
        loop.lastActive = havePauseEnd ? loop.pauseEnd : msCount();
        loop.started = true;
    }
    return more ? PassResult::Pause : PassResult::End;
}

[[gnu::hot]] void SecondPointer::readStatus(PollState& loop) {
    QueryDriverStatus();
    if (status.scroll != 0) {
        if (ULONG command = scrollCommand(status.scroll)) {
            PostScope scope(*this, scrollCommandWindow);
            if (scope.window)
                scope.window->postMsg(UM_DEVICE_COMMAND, command, 0);
        }
        loop.scrolled = true;
    }
    loop.soFarX = clampShort(loop.soFarX + status.dx);
    loop.soFarY = clampShort(loop.soFarY + status.dy);
}

[[gnu::hot]] void SecondPointer::ActivePause(PollState& loop, bool whenDue) {
    const ULONG start = msCount();
    ULONG now = start;
    for (;;) {
        const ULONG elapsed = now - start;
        if (elapsed >= ACTIVE_PAUSE) {
            loop.pauseEnd = now;
            loop.pauseEnded = true;
            return;
        }
        DosSleep(ACTIVE_PAUSE - elapsed);
        // One clock reading a wake-up: it says whether the pause is over and, when it is not,
        // how much of it is left (the read and post below take microseconds).
        now = msCount();
        // Ended early: a device that can wake the sleeper has input. The pass's own read
        // takes whatever comes once its time is up.
        if (!whenDue || now - start >= ACTIVE_PAUSE)
            continue;
        const LONG beforeX = loop.soFarX, beforeY = loop.soFarY;
        readStatus(loop);
        if (status.buttons != loop.previousButtons) {
            loop.holdStatus = true;  // a click is not kept waiting for the rest of the pass
            return;
        }
        if (loop.soFarX == beforeX && loop.soFarY == beforeY)
            continue;
        // The motion the coming pass has so far, and where it would leave the cursor.
        LONG x = clampCursor(static_cast<long long>(cursorX.load()) + loop.soFarX, minX.load(),
                             maxX.load());
        LONG y = clampCursor(static_cast<long long>(cursorY.load()) - loop.soFarY, minY.load(),
                             maxY.load());
        PostScope scope(*this, actionWindow);
        if (scope.window)
            scope.window->postMsg(UM_DEVICE_MOTION_SO_FAR, MPFROM2SHORT(loop.soFarX, -loop.soFarY),
                                  MPFROM2SHORT(x, y));
    }
}

void SecondPointer::PollDriver() {
    HEV companion = 0;
    if (DosOpenEventSem(COMPANION_SEMAPHORE, &companion) != NO_ERROR)
        companion = 0;
    PollState loop;
    const bool whenDue = scrollsWhenDue();

    for (;;) {
        PassResult pass = PollPass(loop);
        if (pass == PassResult::End) {
            if (companion != 0)
                DosCloseEventSem(companion);
            return;
        }
        if (loop.idle)
            DosSleep(IDLE_PAUSE);
        else
            ActivePause(loop, whenDue);

        if (companion == 0)
            continue;
        ULONG posts = 0;
        if (DosQueryEventSem(companion, &posts) != NO_ERROR) {
            reportLostCompanion();
            continue;
        }
        if (posts == 0)
            continue;
        Settings.load();  // the stored settings have changed
        ConfigureStick(1);
        DosResetEventSem(companion, &posts);
        DosCloseEventSem(companion);
        return;
    }
}

[[gnu::hot]] int SecondPointer::Perform() {
    if (Settings.takeInputStopRequest())
        return 0;
    if (state & EVENT_CHORD)
        return 0;
    if (FollowScreenSize())
        state |= EVENT_MOTION;  // the cursor comes back onto a smaller screen at once
    if (state & EVENT_MOTION) {
        cursorX =
            clampCursor(static_cast<long long>(cursorX.load()) + dx, minX.load(), maxX.load());
        cursorY =
            clampCursor(static_cast<long long>(cursorY.load()) - dy, minY.load(), maxY.load());
    }

    PostScope scope(*this, actionWindow);
    if (!scope.window)
        return 1;
    if (state & EVENT_MOTION) {
        MPARAM motion = MPFROM2SHORT(dx, -dy);
        MPARAM cursor = MPFROM2SHORT(cursorX.load(), cursorY.load());
        scope.window->postMsg(UM_DEVICE_MOTION, motion, cursor);
    }
    ULONG command = 0;
    if (state & EVENT_CLICK1)
        command = CMD_BUTTON1_CLICK;
    else if (state & EVENT_CLICK2)
        command = CMD_BUTTON2_CLICK;
    else if (state & EVENT_DBLCLICK1)
        command = CMD_BUTTON1_DBLCLK;
    else if (state & EVENT_DBLCLICK2)
        command = CMD_BUTTON2_DBLCLK;
    if (command)
        scope.window->postMsg(UM_DEVICE_COMMAND, command, 0);
    return 1;
}
