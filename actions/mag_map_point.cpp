#include <cstdio>

#include "actions/mag_window.h"
#include "host/window.h"
#include "startup/settings/server_settings.h"

// The lens shows the source rectangle enlarged by the factor, so a lens pel (px, py) shows
// the desktop pel (x0 + px / factor, y0 + py / factor), where (x0, y0) is the source's
// lower-left corner on the desktop.
//
// With MagAbove set the source is the band whose bottom edge is the lens's top edge T, so
// y0 = T and a click reaches the very pel the lens shows under it (the other choice, the
// lens's own bottom edge, would send it to the area under the lens instead, which the user
// cannot see).
void MagWindow::mapPoint(MPARAM& position, HWND& window) {
    RECTL rect{};
    WinQueryWindowRect(window, &rect);
    POINTL corners[2] = {{rect.xLeft, rect.yBottom}, {rect.xRight, rect.yTop}};
    WinMapWindowPoints(window, HWND_DESKTOP, corners, 2);
    const LensGeometry g = geometry();
    const LONG x0 = corners[0].x + g.ox;
    const LONG y0 = Settings.MagAbove != 0 ? corners[1].y : corners[0].y + g.oy;

    const POINTL lens{SHORT1FROMMP(position), SHORT2FROMMP(position)};
    POINTL shown{x0 + lens.x / g.factor, y0 + lens.y / g.factor};
    std::printf("map1: old=%d,%d  new=%d,%d\n", static_cast<int>(lens.x), static_cast<int>(lens.y),
                static_cast<int>(shown.x), static_cast<int>(shown.y));

    POINTL onDesktop = lens;
    WinMapWindowPoints(window, HWND_DESKTOP, &onDesktop, 1);

    // The lens lies above what it shows: let the point through it.
    hitTestTransparent = 1;
    const HWND found = WinWindowFromPoint(HWND_DESKTOP, &shown, TRUE);
    hitTestTransparent = 0;

    POINTL inFound = shown;
    WinMapWindowPoints(HWND_DESKTOP, found, &inFound, 1);
    std::printf("map2: old=%d,%d  new=%d,%d\n", static_cast<int>(onDesktop.x),
                static_cast<int>(onDesktop.y), static_cast<int>(inFound.x),
                static_cast<int>(inFound.y));

    window = found;
    position = MPFROM2SHORT(inFound.x, inFound.y);
    std::printf("hwnd=%08x pos=%d,%d\n", static_cast<unsigned>(window),
                static_cast<int>(SHORT1FROMMP(position)), static_cast<int>(SHORT2FROMMP(position)));
}
