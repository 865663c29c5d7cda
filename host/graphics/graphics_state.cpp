/*
 * Holds the module's one Graphics object and the basic work on it: resizing surfaces, issuing
 * handles and turning a presentation space into pels. A drawing call locks g.lock, looks its
 * handle up with findSpace and passes the entry to targetView for a view to draw through. Both
 * report failure through the last error, so a caller only has to pass the failure on.
 */
#include "host/graphics/graphics_state.h"

#include <algorithm>
#include <cstring>

#include "host/win/last_error.h"

namespace host::gfx {

// An unchanged size returns at once and fill goes unused, so this can't serve to clear a surface.
// Otherwise the pels move to a new buffer, and views taken earlier no longer point at this
// surface.
void Surface::resize(LONG w, LONG h, std::uint32_t fill) {
    if (w == width && h == height)
        return;
    std::vector<std::uint32_t> next(static_cast<std::size_t>(w) * h, fill);
    const LONG keepW = std::min(w, width);
    const LONG keepH = std::min(h, height);
    // Rows are copied one by one because the row length changes. Going from 4x3 to 6x2 keeps two
    // rows of four pels, and columns 4 and 5 hold fill.
    for (LONG y = 0; y < keepH; ++y)
        std::memcpy(next.data() + static_cast<std::size_t>(y) * w,
                    pels.data() + static_cast<std::size_t>(y) * width,
                    static_cast<std::size_t>(keepW) * sizeof(std::uint32_t));
    pels.swap(next);
    width = w;
    height = h;
}

Graphics& graphics() {
    static Graphics* g = new Graphics;  // outlives threads still drawing at exit
    return *g;
}

namespace {
template <class Map>
ULONG nextFree(Graphics& g, const Map& live, ULONG kind) {
    for (;;) {
        // All kinds share this counter: a context may get 0x0D000001 and the next space
        // 0x0E000002. After 0xFFFFFF it wraps to 0, which is skipped.
        g.serial = (g.serial + 1) & 0xFFFFFFu;
        const ULONG handle = kind | g.serial;
        if (g.serial != 0 && !live.contains(handle))
            return handle;
    }
}
}  // namespace

HDC newContextHandle(Graphics& g) {
    return nextFree(g, g.contexts, 0x0D000000u);
}
HPS newSpaceHandle(Graphics& g) {
    return nextFree(g, g.spaces, 0x0E000000u);
}
HBITMAP newBitmapHandle(Graphics& g) {
    return nextFree(g, g.bitmaps, 0x0B000000u);
}

PresentationSpace* findSpace(Graphics& g, HPS hps) {
    auto it = g.spaces.find(hps);
    if (it == g.spaces.end()) {
        setLastError(WINERR_INVALID_HPS);
        return nullptr;
    }
    // The pointer stays good while other spaces come and go, but not once this one is erased.
    return &it->second;
}

bool targetView(Graphics& g, const PresentationSpace& ps, PixelView& view) {
    switch (ps.kind) {
        case SpaceKind::memory: {
            auto it = g.bitmaps.find(ps.bitmap);
            if (ps.bitmap == 0 || it == g.bitmaps.end()) {
                setLastError(WINERR_BITMAP_NOT_SELECTED);
                return false;
            }
            view = it->second.surface.view();
            return true;
        }
        // The desktop layer is handed out as it stands; ensureDesktop is what sizes and paints it.
        case SpaceKind::screen:
            view = g.desktop.view();
            return true;
        case SpaceKind::window: {
            auto it = g.backingStores.find(ps.hwnd);
            if (it == g.backingStores.end()) {
                setLastError(WINERR_INVALID_HWND);
                return false;
            }
            view = it->second.view();
            return true;
        }
    }
    return false;
}

}  // namespace host::gfx
