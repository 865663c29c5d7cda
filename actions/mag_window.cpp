#include "actions/mag_window.h"

#include <algorithm>

#include "host/kernel.h"
#include "host/window.h"
#include "startup/settings/server_settings.h"
#include "toolkit/error_report.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

constexpr ULONG kRefreshTimer = 1;
constexpr ULONG kRefreshMs = 10000;
constexpr ULONG kAfterClickTimer = 2;
constexpr ULONG kAfterClickMs = 600;
constexpr ULONG kFrameTimer = 3;   // shows a withheld position at the end of its frame
constexpr LONG kParkedAt = -1000;  // off the screen until the first motion

}  // namespace

MagWindow::MagWindow() : background(100, 100, 0), scratch(100, 100, 0) {
    setLensCursorBounds(lensSide(sizeFactor));
    windowInit("", 0, 0, nullptr, 0);
    // Disabled, so the lens never takes the focus or the ordinary mouse's capture.
    WinEnableWindow(hwnd, FALSE);
    setWindowPos(SWP_SHOW | SWP_MOVE | SWP_SIZE, kParkedAt, kParkedAt, lensSide(1), lensSide(1));
    queryWindowSize(lensWidth, lensHeight);
}

// The bitmaps go first (members before the base), then the base destroys the window, which
// takes its timers with it.
MagWindow::~MagWindow() = default;

MRESULT MagWindow::wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_SIZE:
            queryWindowSize(lensWidth, lensHeight);
            capture();
            return 0;

        case WM_HITTEST:
            return hitTestTransparent ? HT_TRANSPARENT : HT_NORMAL;

        case WM_PAINT:
            paint(hwnd);
            return 0;

        case WM_TIMER:
            switch (USHORT1FROMMP(mp1)) {
                case kRefreshTimer:
                    capture();
                    return 0;
                case kAfterClickTimer:
                    WinStopTimer(LiteWindowResources::anchorBlock(), hwnd, kAfterClickTimer);
                    capture();
                    return 0;
                case kFrameTimer:
                    if (withholding)
                        follow(withheld.x, withheld.y);
                    return 0;
                default:
                    return WinDefWindowProc(hwnd, msg, mp1, mp2);
            }

        case WM_CHAR: {
            const USHORT flags = USHORT1FROMMP(mp1);
            const USHORT key = USHORT2FROMMP(mp2);
            if ((flags & KC_VIRTUALKEY) && !(flags & KC_KEYUP) && (key == VK_ESC || key == VK_END))
                postMsg(WM_QUIT, 0, 0);
            return 0;
        }

        case WM_BUTTON1DOWN:
        case WM_BUTTON1UP:
        case WM_BUTTON1DBLCLK:
        case WM_BUTTON2DOWN:
        case WM_BUTTON2UP:
        case WM_BUTTON2DBLCLK:
        case WM_CHORD:
        case WM_BUTTON1CLICK:
        case WM_BUTTON2CLICK:
        case WM_SINGLESELECT:
        case WM_CONTEXTMENU:
        case WM_OPEN:
            return passOn(hwnd, msg, mp1, mp2);

        case UM_DEVICE_COMMAND:
            if (mp1 == CMD_BUTTON1_CLICK) {
                zoomLevel = zoomLevel % 2 + 1;
                capture();
            } else if (mp1 == CMD_BUTTON2_CLICK) {
                toggleSize();
            }
            return 0;

        case UM_DEVICE_MOTION:
        case UM_DEVICE_MOTION_SO_FAR: {
            // Only the newest position counts, so the lens never lags behind a backlog.
            MPARAM where = mp2;
            QMSG queued{};
            while (WinPeekMsg(LiteWindowResources::anchorBlock(), &queued, hwnd, UM_DEVICE_MOTION,
                              UM_DEVICE_MOTION_SO_FAR, PM_REMOVE))
                where = queued.mp2;
            followTo(SHORT1FROMMP(where), SHORT2FROMMP(where));
            return 0;
        }

        case UM_LITE_BIND:
            if (WinStartTimer(LiteWindowResources::anchorBlock(), hwnd, kRefreshTimer,
                              kRefreshMs) == 0)
                reportWindowError(1, "WinStartTimer", "MagWindow::wndProc", 0);
            capture();
            return 0;

        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Reports arrive faster than the screen shows frames, so the lens moves at most once a frame,
// on frames that follow one another at the screen's rate while the lens keeps moving (the
// millisecond counter alone would give 16 or 17 ms frames). A position that comes within a
// frame of the last move is held back and shown when that frame ends, unless a newer one
// replaces it first: the lens keeps the screen's rate between reports and never rests short of
// the newest position.
void MagWindow::followTo(LONG x, LONG y) {
    ULONG now = 0;
    DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &now, sizeof now);
    const LONG elapsed = framePart(now);
    if (followedOnce && elapsed < kFrameThirds) {
        withheld = {x, y};
        if (!withholding) {
            withholding = true;
            const ULONG rest = static_cast<ULONG>(kFrameThirds - elapsed + 2) / 3;
            if (WinStartTimer(LiteWindowResources::anchorBlock(), hwnd, kFrameTimer, rest) == 0)
                reportWindowError(0, "WinStartTimer", "MagWindow::followTo", 0);
        }
        return;
    }
    follow(x, y);
}

// Thirds of a millisecond from the start of the last move's frame to now, at most two frames.
LONG MagWindow::framePart(ULONG now) const {
    const ULONG ms = now - frameStartMs;
    if (!followedOnce || ms >= 2 * kFrameThirds / 3 + 1)
        return 2 * kFrameThirds;
    return std::min<LONG>(static_cast<LONG>(3 * ms) - frameStartThird, 2 * kFrameThirds);
}

void MagWindow::follow(LONG x, LONG y) {
    if (withholding) {
        withholding = false;
        WinStopTimer(LiteWindowResources::anchorBlock(), hwnd, kFrameTimer);
    }
    ULONG now = 0;
    DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &now, sizeof now);
    // A move within the frame after the last one starts the next frame where the last ends,
    // keeping the frames on the screen's beat; after a rest the frame starts now.
    if (framePart(now) < 2 * kFrameThirds) {
        const LONG start = frameStartThird + kFrameThirds;
        frameStartMs += static_cast<ULONG>(start / 3);
        frameStartThird = start % 3;
    } else {
        frameStartMs = now;
        frameStartThird = 0;
    }
    followedOnce = true;
    place(x, y);
    // The pause after the move lasts to the end of its frame. Reports that come meanwhile only
    // queue their positions, with no wake-up each, and the newest of them moves the lens as
    // the next frame starts: one wake-up a frame for a moving hand instead of one a report,
    // and the frame's timer only for a position that comes while the thread is awake.
    DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &now, sizeof now);
    const LONG rest = kFrameThirds - framePart(now);
    DosSleep(std::max<ULONG>(kMovePauseMs, static_cast<ULONG>(std::max<LONG>(rest + 2, 0)) / 3));
}

// A click on the lens goes to what the lens shows under it. WM_OPEN carries its position in
// mp2, the others in mp1.
MRESULT MagWindow::passOn(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    MPARAM& position = msg == WM_OPEN ? mp2 : mp1;
    HWND target = hwnd;
    mapPoint(position, target);
    const MRESULT result = WinSendMsg(target, msg, mp1, mp2);
    // Every click restarts the timer, so the picture is refreshed 600 ms after the last one.
    WinStartTimer(LiteWindowResources::anchorBlock(), hwnd, kAfterClickTimer, kAfterClickMs);
    return result;
}

void MagWindow::toggleSize() {
    sizeFactor = sizeFactor % 2 + 1;
    const LONG side = lensSide(sizeFactor);
    // With MagAbove set the bitmaps are not used and keep their size.
    if (Settings.MagAbove == 0) {
        background.create(side, side, 0);
        scratch.create(side, side, 0);
    }
    // Keeps the lower-left corner; the WM_SIZE this sends reads the size back and captures.
    WinSetWindowPos(hwnd, HWND_TOP, 0, 0, side, side, SWP_SIZE | SWP_ZORDER);
    setLensCursorBounds(side);
    capture();
}
