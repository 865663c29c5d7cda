// Presentation spaces on the screen and on our own windows.
#include <algorithm>

#include "host/graphics.h"
#include "host/graphics/graphics_state.h"
#include "host/win/call_faults.h"
#include "host/win/last_error.h"

using host::setLastError;
using namespace host::gfx;

namespace {

// A window space draws into the window's backing store, kept at the window's size.
HPS openWindowSpace(HWND hwnd, bool paint, PRECTL updateRect) {
    RECTL rect;
    if (!ourWindowRect(hwnd, rect)) {
        setLastError(WINERR_INVALID_HWND);
        return 0;
    }
    const LONG cx = std::max<LONG>(rect.xRight - rect.xLeft, 0);
    const LONG cy = std::max<LONG>(rect.yTop - rect.yBottom, 0);
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    Surface& store = g.backingStores[hwnd];
    if (store.width != cx || store.height != cy)
        store.resize(cx, cy, kWindowBackground);
    PresentationSpace ps;
    ps.kind = SpaceKind::window;
    ps.hwnd = hwnd;
    ps.paint = paint;
    const HPS hps = newSpaceHandle(g);
    g.spaces.emplace(hps, ps);
    if (updateRect)
        *updateRect = {0, 0, cx, cy};
    return hps;
}

}  // namespace

namespace host::gfx {

void dropWindow(HWND hwnd) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    g.backingStores.erase(hwnd);
    std::erase_if(g.spaces, [hwnd](const auto& entry) {
        return entry.second.kind == SpaceKind::window && entry.second.hwnd == hwnd;
    });
}

}  // namespace host::gfx

HPS WinGetPS(HWND hwnd) {
    if (hwnd != HWND_DESKTOP)
        return openWindowSpace(hwnd, false, nullptr);
    if (host::callFails("WinGetPS"))
        return 0;
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    PresentationSpace ps;
    ps.kind = SpaceKind::screen;
    const HPS hps = newSpaceHandle(g);
    g.spaces.emplace(hps, ps);
    return hps;
}

BOOL WinReleasePS(HPS hps) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    auto it = g.spaces.find(hps);
    if (it == g.spaces.end() || it->second.kind == SpaceKind::memory || it->second.paint) {
        setLastError(WINERR_INVALID_HPS);
        return FALSE;
    }
    const HWND hwnd = it->second.kind == SpaceKind::window ? it->second.hwnd : 0;
    g.spaces.erase(it);
    if (hwnd)
        presentStore(g, hwnd);
    return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL updateRect) {
    // Painting into a space of the caller's own is not needed by anything here.
    if (hps != 0) {
        setLastError(WINERR_INVALID_PARAMETER);
        return 0;
    }
    if (host::callFails("WinBeginPaint"))
        return 0;
    const HPS paint = openWindowSpace(hwnd, true, updateRect);
    // Valid from the start of the paint, so an invalidation made while painting is not lost.
    if (paint)
        windowPainted(hwnd);
    return paint;
}

BOOL WinEndPaint(HPS hps) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    auto it = g.spaces.find(hps);
    if (it == g.spaces.end() || !it->second.paint) {
        setLastError(WINERR_INVALID_HPS);
        return FALSE;
    }
    const HWND hwnd = it->second.hwnd;
    g.spaces.erase(it);
    presentStore(g, hwnd);
    return TRUE;
}
