/*
 * Moves the frame window to given coordinates, to a place given as percentages of the screen, or
 * wherever the user drags its outline. Positions name the lower left corner, as y grows upwards.
 * The percentage form always clamps the frame to the screen, while setWindowPos does so only when
 * keepOnScreen is set. Both report a failed host call under their own name; trackMove reports
 * nothing.
 */
#include <algorithm>

#include "host/window.h"
#include "toolkit/error_report.h"
#include "toolkit/lite_window.h"

namespace {

// x = max(x, 0) first and min(x, room) last, so a window larger than the screen ends up
// at a negative position with its far edge on the screen's.
LONG clampToScreen(LONG position, LONG extent, LONG screenExtent) {
    position = std::max<LONG>(position, 0);
    return std::min<LONG>(position, screenExtent - extent);
}

SIZEL frameSize(HWND frame, PCSZ procedure) {
    RECTL rect{};
    if (!WinQueryWindowRect(frame, &rect))
        reportWindowError(1, "WinQueryWindowRect", procedure, 0);
    return {rect.xRight - rect.xLeft, rect.yTop - rect.yBottom};
}

}  // namespace

void LiteWindow::setWindowPos(ULONG flags, LONG x, LONG y, LONG width, LONG height,
                              HWND insertBehind) {
    constexpr PCSZ procedure = "LiteWindow::setWindowPos";
    const SIZEL screen = screenSize();
    // Setting the coordinate to the full screen size leaves the rest to the clamp below: on a
    // screen 1024 wide, a frame 300 wide lands at 724.
    if (keepOnScreen) {
        // A negative coordinate means "flush against the far edge".
        if (x < 0)
            x = screen.cx;
        if (y < 0)
            y = screen.cy;
    }
    // For a pure move the caller's size need not be meaningful, yet the clamp needs an extent, so
    // the frame's present size is used.
    if ((flags & SWP_MOVE) && !(flags & SWP_SIZE)) {
        const SIZEL size = frameSize(frame, procedure);
        width = size.cx;
        height = size.cy;
    }
    // This adjustment comes before the clamp, which must work with the final position and extent.
    if (client != 0) {
        x -= borderWidth;
        y -= borderHeight;
        width += borderWidth;
        height += borderHeight;
    }
    if (keepOnScreen) {
        x = clampToScreen(x, width, screen.cx);
        y = clampToScreen(y, height, screen.cy);
    }
    if (!WinSetWindowPos(frame, insertBehind, x, y, width, height, flags))
        reportWindowError(1, "WinSetWindowPos", procedure, 0);
}

void LiteWindow::setRelativeWindowPos(LONG horizontalPercent, LONG verticalPercent) {
    constexpr PCSZ procedure = "LiteWindow::setRelativeWindowPos";
    const SIZEL screen = screenSize();
    const SIZEL size = frameSize(frame, procedure);
    horizontalPercent = std::clamp<LONG>(horizontalPercent, 0, 100);
    verticalPercent = std::clamp<LONG>(verticalPercent, 0, 100);
    // The percentage places the window's centre: 50 on a screen 1024 wide puts a 300 wide frame at
    // 512 - 150 = 362. At 0 the result is -150, which the clamp raises to 0.
    LONG x = horizontalPercent * screen.cx / 100 - size.cx / 2;
    LONG y = verticalPercent * screen.cy / 100 - size.cy / 2;
    x = clampToScreen(x, size.cx, screen.cx);
    y = clampToScreen(y, size.cy, screen.cy);
    // With SWP_MOVE alone, the host ignores the zero size and the HWND_TOP argument.
    if (!WinSetWindowPos(frame, HWND_TOP, x, y, 0, 0, SWP_MOVE))
        reportWindowError(1, "WinSetWindowPos", procedure, 0);
}

void LiteWindow::trackMove() {
    const SIZEL screen = screenSize();
    RECTL rect{};
    WinQueryWindowRect(frame, &rect);
    SWP swp{};
    WinQueryWindowPos(frame, &swp);
    const LONG width = rect.xRight - rect.xLeft;
    const LONG height = rect.yTop - rect.yBottom;

    TRACKINFO track{};
    track.cxBorder = 1;
    track.cyBorder = 1;
    track.cxGrid = 0;
    track.cyGrid = 0;
    track.cxKeyboard = 4;
    track.cyKeyboard = 4;
    track.rclTrack = {swp.x, swp.y, swp.x + width, swp.y + height};
    track.rclBoundary = {0, 0, screen.cx, screen.cy};
    // Minimum and maximum are the current size: the user can only move the frame.
    track.ptlMinTrackSize = {width, height};
    track.ptlMaxTrackSize = {width, height};
    track.fs = TF_MOVE;
    // The call returns once the user has finished dragging. A false result, as after Escape,
    // leaves the frame where it was.
    if (WinTrackRect(HWND_DESKTOP, 0, &track))
        WinSetWindowPos(frame, 0, track.rclTrack.xLeft, track.rclTrack.yBottom,
                        track.rclTrack.xRight - track.rclTrack.xLeft,
                        track.rclTrack.yTop - track.rclTrack.yBottom, SWP_MOVE);
}
