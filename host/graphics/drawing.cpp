// Colours, the current position and one-pel lines.
#include "host/graphics.h"
#include "host/graphics/graphics_state.h"
#include "host/win/last_error.h"

using host::setLastError;
using namespace host::gfx;

namespace {

// The default palette, CLR_WHITE (-2) to CLR_PALEGRAY (15).
constexpr std::uint32_t kPalette[] = {
    0xFFFFFF,  // -2 white
    0x000000,  // -1 black
    0xFFFFFF,  // 0 background
    0x0000FF,  // 1 blue
    0xFF0000,  // 2 red
    0xFF00FF,  // 3 pink
    0x00FF00,  // 4 green
    0x00FFFF,  // 5 cyan
    0xFFFF00,  // 6 yellow
    0x000000,  // 7 neutral
    0x808080,  // 8 dark grey
    0x000080,  // 9 dark blue
    0x800000,  // 10 dark red
    0x800080,  // 11 dark pink
    0x008000,  // 12 dark green
    0x008080,  // 13 dark cyan
    0x808000,  // 14 brown
    0xCCCCCC,  // 15 pale grey
};

}  // namespace

BOOL GpiSetColor(HPS hps, LONG colour) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    PresentationSpace* ps = findSpace(g, hps);
    if (!ps)
        return FALSE;
    if (colour < CLR_WHITE || colour > CLR_PALEGRAY) {
        setLastError(WINERR_INVALID_COLOR);
        return FALSE;
    }
    // The space keeps the RGB value, not the index. The subtraction shifts -2..15 to 0..17: colour
    // 2 reads entry 4, 0xFF0000. The range check above keeps the index inside the table.
    ps->colour = kPalette[colour - CLR_WHITE];
    return TRUE;
}

// The point is not checked against the surface, so the current position may lie outside it.
BOOL GpiMove(HPS hps, PPOINTL point) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    PresentationSpace* ps = findSpace(g, hps);
    if (!ps)
        return FALSE;
    if (!point) {
        setLastError(WINERR_INVALID_PARAMETER);
        return FALSE;
    }
    ps->position = *point;
    return TRUE;
}

// Draws from the current position and then moves it to point, so repeated calls make a connected
// line. On failure the position stays where it was.
LONG GpiLine(HPS hps, PPOINTL point) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    PresentationSpace* ps = findSpace(g, hps);
    if (!ps)
        return GPI_ERROR;
    if (!point) {
        setLastError(WINERR_INVALID_PARAMETER);
        return GPI_ERROR;
    }
    if (ps->kind == SpaceKind::screen)
        ensureDesktop(g);
    PixelView view;
    if (!targetView(g, *ps, view))
        return GPI_ERROR;
    line(view, ps->position, *point, ps->colour);
    ps->position = *point;
    return GPI_OK;
}

// Works in two locked steps: the first only learns whether the space is the screen, the second
// reads the pel. CLR_NOINDEX stands both for errors and for points outside the surface.
LONG GpiQueryPel(HPS hps, PPOINTL point) {
    Graphics& g = graphics();
    std::vector<WindowPlace> windows;
    bool screen = false;
    {
        std::lock_guard guard(g.lock);
        const PresentationSpace* ps = findSpace(g, hps);
        if (!ps)
            return CLR_NOINDEX;
        screen = ps->kind == SpaceKind::screen;
    }
    // The window list is made with the graphics lock released, and only for the screen, since
    // other spaces do not need it.
    if (screen)
        windows = visibleWindowsBottomUp();
    std::lock_guard guard(g.lock);
    // Looked up again because the space may have been destroyed while the lock was free; the
    // pointer from the first step must not be reused.
    const PresentationSpace* ps = findSpace(g, hps);
    if (!ps)
        return CLR_NOINDEX;
    if (!point) {
        setLastError(WINERR_INVALID_PARAMETER);
        return CLR_NOINDEX;
    }
    if (ps->kind == SpaceKind::screen) {
        ensureDesktop(g);
        if (point->x < 0 || point->y < 0 || point->x >= g.screenSize.cx ||
            point->y >= g.screenSize.cy)
            return CLR_NOINDEX;
        // Composes a rectangle of a single pel: point (5,7) asks for 5,7 to 6,8, upper edges
        // exclusive, so pel[0] is the answer. An empty result means there was nothing to read.
        std::vector<std::uint32_t> pel;
        const RECTL got =
            composeScreen(g, {point->x, point->y, point->x + 1, point->y + 1}, windows, pel);
        if (got.xLeft == got.xRight)
            return CLR_NOINDEX;
        return static_cast<LONG>(pel[0]);
    }
    PixelView view;
    if (!targetView(g, *ps, view))
        return CLR_NOINDEX;
    // The bounds are tested here because the row is then indexed directly with x.
    if (point->x < 0 || point->y < 0 || point->x >= view.width || point->y >= view.height)
        return CLR_NOINDEX;
    return static_cast<LONG>(view.row(point->y)[point->x]);
}
