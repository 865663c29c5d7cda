// The simulated desktop's answers for foreign windows, and the test API that makes them.
#include <algorithm>
#include <mutex>

#include "host/graphics/screen.h"
#include "host/sim/desktop.h"
#include "host/sim/desktop_scene.h"
#include "host/sim/sim_desktop.h"

namespace host::sim {
namespace {

// Foreign windows show above the desktop scene (background, areas, images). The painter runs
// with the graphics lock held and takes only the foreign windows' own leaf lock.
void paintWithForeignWindows(ForeignWindows& windows, const gfx::PixelView& frame) {
    paintDesktopScene(frame);
    windows.paint([&](const RECTL& r, std::uint32_t rgb) {
        // Clipped to the frame: a window from -10 to 50 on a frame 40 wide is filled from 0 to 40.
        const LONG x0 = std::max<LONG>(r.xLeft, 0), x1 = std::min<LONG>(r.xRight, frame.width);
        const LONG y0 = std::max<LONG>(r.yBottom, 0), y1 = std::min<LONG>(r.yTop, frame.height);
        // A window wholly outside at the side leaves x1 below x0, and the std::max makes that an
        // empty range instead of a reversed one: from -50 to -10 gives x0 = 0 and x1 = -10, so
        // both ends are 0. The mask clears the top byte of the colour.
        for (LONG y = y0; y < y1; ++y)
            std::fill(frame.row(y) + x0, frame.row(y) + std::max(x0, x1), rgb & 0xFFFFFF);
    });
}

// Installed with the first foreign window, never from inside a paint: the desktop backend is
// first made while the graphics lock may be held.
void installPainter(SimDesktop& d) {
    static std::once_flag once;
    // The painter keeps a pointer to the foreign windows of the first desktop passed in, and later
    // calls do not replace it, so that desktop has to outlive the painting.
    std::call_once(once, [&d] {
        ForeignWindows* windows = &d.foreign();
        screen::setDesktopPainter(
            [windows](const gfx::PixelView& frame) { paintWithForeignWindows(*windows, frame); });
    });
}

}  // namespace

bool SimDesktop::isForeignWindow(HWND hwnd) {
    return foreign_.contains(hwnd);
}

BOOL SimDesktop::postToForeign(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return foreign_.post(hwnd, msg, mp1, mp2);
}

MRESULT SimDesktop::sendToForeign(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return foreign_.send(hwnd, msg, mp1, mp2);
}

HWND SimDesktop::foreignWindowFromPoint(POINTL pt, bool children) {
    // Counted whether or not a window is found at the point.
    hitTests_.fetch_add(1, std::memory_order_relaxed);
    return foreign_.fromPoint(pt, children);
}

std::vector<HWND> SimDesktop::foreignChildren(HWND parent) {
    return foreign_.children(parent);
}

HWND SimDesktop::foreignQueryWindow(HWND hwnd, LONG cmd) {
    return foreign_.query(hwnd, cmd);
}

bool SimDesktop::foreignClassName(HWND hwnd, std::string& name) {
    return foreign_.className(hwnd, name);
}

bool SimDesktop::foreignWindowULong(HWND hwnd, LONG index, ULONG& value) {
    return foreign_.windowULong(hwnd, index, value);
}

bool SimDesktop::foreignWindowPos(HWND hwnd, SWP& swp) {
    return foreign_.pos(hwnd, swp);
}

BOOL SimDesktop::setForeignWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy,
                                     ULONG fl) {
    bool changed = false;
    bool ok = foreign_.setPos(hwnd, behind, x, y, cx, cy, fl, changed);
    // The repaint is asked for after setPos() has released the windows' lock. A paint takes that
    // lock with the graphics lock already held, so reaching for the screen from inside the store
    // could take the two in the opposite order. A valid request that alters nothing, such as
    // showing a visible window, returns TRUE without a repaint.
    if (changed)
        foreignChanged();
    return ok ? TRUE : FALSE;
}

bool SimDesktop::foreignOrigin(HWND hwnd, POINTL& origin) {
    return foreign_.origin(hwnd, origin);
}

void SimDesktop::foreignChanged() {
    screen::desktopChanged();
}

HWND addForeignWindow(const ForeignWindowSpec& desc) {
    SimDesktop* d = simDesktop();
    if (!d)
        return 0;
    // The painter goes in before the window is added, so the repaint requested below can already
    // draw it.
    installPainter(*d);
    HWND hwnd = d->foreign().add(desc);
    if (hwnd)
        d->foreignChanged();
    return hwnd;
}

bool closeForeignWindow(HWND hwnd) {
    SimDesktop* d = simDesktop();
    // Closing removes the children as well, so the one repaint below covers the whole subtree.
    if (!d || !d->foreign().close(hwnd))
        return false;
    d->foreignChanged();
    return true;
}

std::vector<HWND> foreignWindows(HWND parent) {
    SimDesktop* d = simDesktop();
    return d ? d->foreign().children(parent) : std::vector<HWND>{};
}

void resetForeignWindows() {
    if (SimDesktop* d = simDesktop()) {
        d->foreign().reset();
        d->foreignChanged();
    }
}

ULONG foreignHitTests() {
    SimDesktop* d = simDesktop();
    return d ? d->hitTests() : 0;
}

ULONG pointerQueries() {
    SimDesktop* d = simDesktop();
    return d ? d->pointerQueries() : 0;
}

}  // namespace host::sim
