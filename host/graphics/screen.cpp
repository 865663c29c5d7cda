/*
 * Produces the picture of the screen, either by asking an installed reader for it or by laying the
 * windows' backing stores over a painted desktop layer. The setters swap the painter, reader and
 * presenter under the graphics lock, and compose and presentWindow call them with that lock held.
 * A callback therefore must not call back into functions that take it, as the mutex isn't
 * recursive. Changes to the desktop only mark the layer stale; the next ensureDesktop repaints it.
 */
#include "host/graphics/screen.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "host/graphics/graphics_state.h"
#include "host/win/desktop.h"

namespace host::gfx {
namespace {

// Used only when no painter is set. It is atomic because installDesktopPicture stores it without
// the graphics lock.
std::atomic<screen::DesktopPicture> desktopPicture{nullptr};

screen::DesktopPainter& painter() {
    static auto* p = new screen::DesktopPainter;  // guarded by the graphics lock
    return *p;
}

screen::ScreenReader& reader() {
    static auto* r = new screen::ScreenReader;  // guarded by the graphics lock
    return *r;
}

screen::WindowPresenter& presenter() {
    static auto* p = new screen::WindowPresenter;  // guarded by the graphics lock
    return *p;
}

}  // namespace

void ensureDesktop(Graphics& g) {
    g.screenSize = host::desktop().screenSize();  // the desktop's lock is a leaf
    if (g.desktopPainted && g.desktop.width == g.screenSize.cx &&
        g.desktop.height == g.screenSize.cy)
        return;
    g.desktop.resize(g.screenSize.cx, g.screenSize.cy, 0);
    // Needed besides the resize, which keeps the old pels where the sizes overlap and does nothing
    // when the size is the same. The painter so starts from black, and with neither painter nor
    // picture the desktop stays black.
    std::fill(g.desktop.pels.begin(), g.desktop.pels.end(), 0);
    if (painter())
        painter()(g.desktop.view());
    else if (screen::DesktopPicture picture = desktopPicture.load())
        picture(g.desktop.view());
    g.desktopPainted = true;
}

// Does nothing for a window without a backing store. The presenter gets a view of the store
// itself, not a copy.
void presentStore(Graphics& g, HWND hwnd) {
    if (!presenter())
        return;
    auto it = g.backingStores.find(hwnd);
    if (it != g.backingStores.end())
        presenter()(hwnd, it->second.view());
}

RECTL composeScreen(Graphics& g, const RECTL& area, const std::vector<WindowPlace>& windows,
                    std::vector<std::uint32_t>& out) {
    // A screen that is read from the desktop needs no picture of its own: one as large as
    // the screen would only cost memory (only drawing on the screen still makes it).
    if (reader())
        g.screenSize = host::desktop().screenSize();
    else
        ensureDesktop(g);
    const RECTL clipped{std::max<LONG>(area.xLeft, 0), std::max<LONG>(area.yBottom, 0),
                        std::min<LONG>(area.xRight, g.screenSize.cx),
                        std::min<LONG>(area.yTop, g.screenSize.cy)};
    // Also catches an inverted area, as its left edge isn't below its right one.
    if (clipped.xLeft >= clipped.xRight || clipped.yBottom >= clipped.yTop) {
        out.clear();
        return {0, 0, 0, 0};
    }
    const LONG w = clipped.xRight - clipped.xLeft;
    const LONG h = clipped.yTop - clipped.yBottom;
    // Old contents of out needn't be cleared, since the reader, the black fill or the desktop copy
    // below covers the frame. frame points into out, so out must not be resized after this.
    out.resize(static_cast<std::size_t>(w) * h);
    const PixelView frame{out.data(), w, h, w};
    if (reader()) {
        // A screen that cannot be read shows black rather than a stale picture.
        if (!reader()(clipped, frame))
            std::fill(out.begin(), out.end(), 0);
        return clipped;
    }
    const PixelView desktop = g.desktop.view();
    blit(frame, {0, 0, w, h}, &desktop, clipped, 0xCC, 0);
    // Bottom-up order matters: each window overwrites what earlier ones left in the frame.
    for (const WindowPlace& place : windows) {
        const LONG cx = place.rect.xRight - place.rect.xLeft;
        const LONG cy = place.rect.yTop - place.rect.yBottom;
        if (cx <= 0 || cy <= 0)
            continue;
        // A window that never painted still covers what lies below it.
        Surface& store = g.backingStores[place.hwnd];
        // A new store is 0x0 and so becomes all background here. One whose window changed size
        // keeps its painted part and gets background only in the added pels.
        if (store.width != cx || store.height != cy)
            store.resize(cx, cy, kWindowBackground);
        const PixelView source = store.view();
        // May be negative: a window at 50 in an area clipped to start at 100 gives -50, and blit
        // drops the pels left of the frame.
        const LONG x = place.rect.xLeft - clipped.xLeft;
        const LONG y = place.rect.yBottom - clipped.yBottom;
        blit(frame, {x, y, x + cx, y + cy}, &source, {0, 0, cx, cy}, 0xCC, 0);
    }
    return clipped;
}

bool readScreenInto(Graphics& g, const RECTL& area, const PixelView& target, const RECTL& at) {
    if (!reader())
        return false;
    g.screenSize = host::desktop().screenSize();
    const RECTL clipped{std::max<LONG>(area.xLeft, 0), std::max<LONG>(area.yBottom, 0),
                        std::min<LONG>(area.xRight, g.screenSize.cx),
                        std::min<LONG>(area.yTop, g.screenSize.cy)};
    // True means the request is settled, even with nothing copied. Target pels that stand for
    // places off the screen are left as they were.
    if (clipped.xLeft >= clipped.xRight || clipped.yBottom >= clipped.yTop)
        return true;  // nothing of the screen to copy
    // Moves the target corner by as much as clipping moved the area's. An area starting at -10
    // with at.xLeft 5 is clipped to 0, so its pels start at target column 15.
    const std::int64_t x = std::int64_t{at.xLeft} + (clipped.xLeft - area.xLeft);
    const std::int64_t y = std::int64_t{at.yBottom} + (clipped.yBottom - area.yBottom);
    const LONG w = clipped.xRight - clipped.xLeft;
    const LONG h = clipped.yTop - clipped.yBottom;
    if (x < 0 || y < 0 || x + w > target.width || y + h > target.height)
        return false;
    // The view is w wide but keeps the target's stride, so the reader must step rows by stride.
    // The black fill below goes row by row for the same reason, leaving the pels beside the part
    // alone.
    const PixelView part{target.row(static_cast<LONG>(y)) + x, w, h, target.stride};
    // A failed read still counts as done: the part turns black, as in composeScreen.
    if (!reader()(clipped, part))
        for (LONG row = 0; row < h; ++row)
            std::fill(part.row(row), part.row(row) + w, 0u);
    return true;
}

}  // namespace host::gfx

namespace host::screen {

using namespace host::gfx;

SIZEL size() {
    return host::desktop().screenSize();
}

// An empty painter hands the desktop back to the installed picture. Marking the layer stale makes
// the change show at the next ensureDesktop.
void setDesktopPainter(DesktopPainter p) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    painter() = std::move(p);
    g.desktopPainted = false;
}

// While a reader is set, composeScreen uses neither the desktop layer nor the backing stores; an
// empty one brings composition back.
void setScreenReader(ScreenReader r) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    reader() = std::move(r);
}

void setWindowPresenter(WindowPresenter p) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    presenter() = std::move(p);
}

void presentWindow(HWND hwnd) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    presentStore(g, hwnd);
}

// Doesn't mark the desktop stale, so a layer already painted keeps its pels until desktopChanged,
// a new painter or a new screen size.
void installDesktopPicture(DesktopPicture picture) {
    desktopPicture.store(picture);
}

void desktopChanged() {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    g.desktopPainted = false;
}

// The image has the size of the area, not of its visible part, so pel (0, 0) is the area's
// lower-left corner even when that lies off the screen.
Image compose(const RECTL& asked) {
    const std::vector<WindowPlace> windows = visibleWindowsBottomUp();
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    // Off-screen pels of a sensible area read as 0; an area too large to hold (its sides
    // may not even fit a LONG) is cut to the screen.
    constexpr std::int64_t kLargestSide = 16384;
    RECTL area = asked;
    if (std::int64_t{area.xRight} - area.xLeft > kLargestSide ||
        std::int64_t{area.yTop} - area.yBottom > kLargestSide)
        area = {std::max<LONG>(area.xLeft, 0), std::max<LONG>(area.yBottom, 0),
                std::min<LONG>(area.xRight, g.screenSize.cx),
                std::min<LONG>(area.yTop, g.screenSize.cy)};
    std::vector<std::uint32_t> pels;
    const RECTL got = composeScreen(g, area, windows, pels);
    // An inverted area gives an empty image rather than a negative size.
    const LONG w = std::max<LONG>(area.xRight - area.xLeft, 0);
    const LONG h = std::max<LONG>(area.yTop - area.yBottom, 0);
    Image image(w, h, 0);
    const LONG gw = got.xRight - got.xLeft;
    // got is in screen coordinates. For an area from -10 to 90, screen column 0 lands in image
    // column 10, and columns 0 to 9 stay 0. An empty got skips the loop.
    for (LONG y = got.yBottom; y < got.yTop; ++y)
        for (LONG x = got.xLeft; x < got.xRight; ++x)
            image.at(x - area.xLeft, y - area.yBottom) =
                pels[static_cast<std::size_t>(y - got.yBottom) * gw + (x - got.xLeft)];
    return image;
}

}  // namespace host::screen
