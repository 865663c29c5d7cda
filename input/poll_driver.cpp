// The driver polling loop and the pass it hands to the action window.
#include <algorithm>

#include "host/kernel.h"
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

SecondPointer::PassResult SecondPointer::PollPass(PollState& loop) {
    QueryDriverStatus();  // a failed read leaves the last block, and the pass uses it
    if (status.scroll != 0) {
        if (ULONG command = scrollCommand(status.scroll)) {
            PostScope scope(*this, scrollCommandWindow);
            if (scope.window)
                scope.window->postMsg(UM_DEVICE_COMMAND, command, 0);
        }
        loop.idle = POLL_IDLE_PASSES;
    }

    LONG moveX = status.dx;
    LONG moveY = status.dy;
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

    if (passState != 0) {
        if (loop.idle == 0) {  // the first motion after an idle spell is dropped
            passState &= ~EVENT_MOTION;
            moveX = moveY = 0;
            loop.previousMotion = false;
        }
        loop.idle = POLL_IDLE_PASSES;
    } else if (loop.idle != 0) {
        --loop.idle;
        return PassResult::Again;
    }

    dx = moveX;
    dy = moveY;
    state = passState;
    return Perform() ? PassResult::Pause : PassResult::End;
}

void SecondPointer::PollDriver() {
    HEV companion = 0;
    if (DosOpenEventSem(COMPANION_SEMAPHORE, &companion) != NO_ERROR)
        companion = 0;
    PollState loop;

    for (;;) {
        PassResult pass = PollPass(loop);
        if (pass == PassResult::Again)
            continue;
        if (pass == PassResult::End) {
            if (companion != 0)
                DosCloseEventSem(companion);
            return;
        }
        DosSleep(loop.idle != 0 ? ACTIVE_PAUSE : IDLE_PAUSE);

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

int SecondPointer::Perform() {
    if (Settings.takeInputStopRequest())
        return 0;
    if (state & EVENT_CHORD)
        return 0;
    if (FollowScreenSize())
        state |= EVENT_MOTION;  // the cursor comes back onto a smaller screen at once
    if (state & EVENT_MOTION) {
        // Bounds are rewritten by other windows; when a minimum passes its maximum, the
        // maximum wins.
        long long x = static_cast<long long>(cursorX.load()) + dx;
        long long y = static_cast<long long>(cursorY.load()) - dy;
        x = std::min<long long>(std::max<long long>(x, minX.load()), maxX.load());
        y = std::min<long long>(std::max<long long>(y, minY.load()), maxY.load());
        cursorX = static_cast<LONG>(x);
        cursorY = static_cast<LONG>(y);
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
