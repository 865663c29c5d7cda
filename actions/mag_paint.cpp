#include "actions/mag_window.h"
#include "host/graphics.h"
#include "host/window.h"
#include "startup/settings/server_settings.h"
#include "toolkit/error_report.h"

namespace {

constexpr PCSZ kProcedure = "MagWindow::wndProc";

}  // namespace

// Stretches the source onto the whole lens and draws a one-pel frame: dark on the bottom and
// right edges, pale on the top and left, so the lens reads as raised.
void MagWindow::paint(HWND hwnd) {
    const bool above = Settings.MagAbove != 0;
    HPS screen = 0;
    if (above) {
        screen = WinGetPS(HWND_DESKTOP);
        if (screen == 0)
            reportWindowError(1, "WinGetPS Desktop", kProcedure, 0);
    }
    const HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    if (hps == 0)
        reportWindowError(1, "WinBeginPaint", kProcedure, 0);

    RECTL rect{};
    WinQueryWindowRect(hwnd, &rect);
    POINTL corners[2] = {{rect.xLeft, rect.yBottom}, {rect.xRight, rect.yTop}};
    WinMapWindowPoints(hwnd, HWND_DESKTOP, corners, 2);
    const LONG left = corners[0].x;
    const LONG top = corners[1].y;

    const LensGeometry g = geometry();
    // Lens coordinates into background, or desktop coordinates of the band above the lens.
    const POINTL source = above ? POINTL{left + g.ox, top} : POINTL{g.ox, g.oy};
    POINTL points[4] = {
        {0, 0}, {lensWidth, lensHeight}, source, {source.x + g.sw, source.y + g.sh}};
    const LONG blit =
        GpiBitBlt(hps, above ? screen : background.hps, 4, points, ROP_SRCCOPY, BBO_IGNORE);
    if (blit == GPI_ERROR)
        reportWindowError(1, "GpiBitBlt", kProcedure, 0);
    if (screen != 0)
        WinReleasePS(screen);

    POINTL a{0, 0}, b{rect.xRight - 1, 0}, c{rect.xRight - 1, rect.yTop - 1}, d{0, rect.yTop - 1};
    GpiSetColor(hps, CLR_DARKGRAY);
    GpiMove(hps, &a);
    GpiLine(hps, &b);
    GpiLine(hps, &c);
    GpiSetColor(hps, CLR_PALEGRAY);
    GpiLine(hps, &d);
    GpiLine(hps, &a);
    WinEndPaint(hps);
}
