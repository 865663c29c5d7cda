// Keeping background, the copy of the screen under the lens, true while the lens covers it.
#include "actions/mag_window.h"
#include "host/graphics.h"
#include "host/kernel.h"
#include "host/window.h"
#include "startup/settings/server_settings.h"
#include "toolkit/error_report.h"

namespace {

constexpr ULONG kHiddenPauseMs = 100;  // lets the windows below repaint the uncovered area

HPS screenSpace() {
    const HPS screen = WinGetPS(HWND_DESKTOP);
    if (screen == 0)
        reportWindowError(1, "WinGetPS Desktop", "MagWindow::wndProc", 0);
    return screen;
}

}  // namespace

void MagWindow::capture() {
    if (Settings.MagAbove != 0) {
        WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER);
        WinInvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    // The only way to see what the lens covers is to take the lens away for a moment.
    showWindow(FALSE);
    DosSleep(kHiddenPauseMs);
    const HPS screen = screenSpace();
    POINTL at{0, 0};
    WinMapWindowPoints(hwnd, HWND_DESKTOP, &at, 1);
    background.BitBltGet(screen, at, ROP_SRCCOPY);
    capturePos = at;
    WinReleasePS(screen);
    // Showing the window again has it repainted from the new copy.
    WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER);
}

// The screen at the new place into scratch, except where the old place covers it: the saved
// copy replaces that part next, so it need not be read. A move along a row or a column (a
// hand reading a line) leaves one strip to read, a few pels wide, instead of the whole lens;
// any other overlap reads the whole place, one read being cheaper than two.
void MagWindow::readUncovered(HPS screen, LONG x, LONG y) {
    const LONG w = scratch.width;
    const LONG h = scratch.height;
    const LONG dx = x - capturePos.x;
    const LONG dy = y - capturePos.y;
    const bool sameSize = background.width == w && background.height == h;
    if (!sameSize || dx <= -w || dx >= w || dy <= -h || dy >= h || (dx != 0 && dy != 0)) {
        scratch.BitBltGet(screen, POINTL{x, y}, ROP_SRCCOPY);
        return;
    }
    if (dx == 0 && dy == 0)
        return;  // the old place is the new one
    // The strip, in scratch's coordinates.
    const RECTL strip = dy == 0 ? (dx > 0 ? RECTL{w - dx, 0, w, h} : RECTL{0, 0, -dx, h})
                                : (dy > 0 ? RECTL{0, h - dy, w, h} : RECTL{0, 0, w, -dy});
    scratch.BitBltGet(screen, POINTL{x + strip.xLeft, y + strip.yBottom}, strip, ROP_SRCCOPY);
}

void MagWindow::moveTo(LONG x, LONG y) {
    place(x, y);
    DosSleep(kMovePauseMs);
}

void MagWindow::place(LONG x, LONG y) {
    if (Settings.MagAbove != 0) {
        WinSetWindowPos(hwnd, HWND_TOP, x, y, 0, 0, SWP_MOVE | SWP_ZORDER);
        WinInvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    // The lens stays visible: the screen at the new place may show part of the lens itself,
    // and exactly that part is covered by the saved copy of the old place. Where the places
    // do not overlap the saved copy lands outside scratch and changes nothing. The repaired
    // read then becomes the saved copy by exchanging the two bitmaps.
    const HPS screen = screenSpace();
    readUncovered(screen, x, y);
    background.BitBltPut(scratch.hps, POINTL{capturePos.x - x, capturePos.y - y}, ROP_SRCCOPY);
    background.swapBitmaps(scratch);
    capturePos = {x, y};
    WinReleasePS(screen);
    // Invalid before it moves, so that a desktop may hold the move back for the new picture
    // and show both at once; the picture is painted at once, not after the pause.
    WinInvalidateRect(hwnd, nullptr, TRUE);
    WinSetWindowPos(hwnd, HWND_TOP, x, y, 0, 0, SWP_MOVE | SWP_ZORDER);
    WinUpdateWindow(hwnd);
}
