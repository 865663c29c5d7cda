// GpiBitBlt: resolves both presentation spaces to pels and hands them to the pel engine.
#include <limits>

#include "host/graphics.h"
#include "host/graphics/graphics_state.h"
#include "host/win/last_error.h"

using host::setLastError;
using namespace host::gfx;

namespace {

LONG fail(ERRORID error) {
    setLastError(error);
    return GPI_ERROR;
}

bool inverted(const RECTL& r) {
    return r.xRight < r.xLeft || r.yTop < r.yBottom;
}

bool fitsLong(std::int64_t v) {
    return v >= std::numeric_limits<LONG>::min() && v <= std::numeric_limits<LONG>::max();
}

// The target space and its pels, with the graphics lock held; false when either is gone.
bool resolveTarget(Graphics& g, HPS target, const PresentationSpace*& tps, PixelView& tv) {
    tps = findSpace(g, target);
    if (!tps)
        return false;
    if (tps->kind == SpaceKind::screen)
        ensureDesktop(g);
    return targetView(g, *tps, tv);
}

}  // namespace

LONG GpiBitBlt(HPS target, HPS source, LONG count, PPOINTL points, LONG rop, ULONG options) {
    if ((count != 3 && count != 4) || !points || rop < 0 || rop > 0xFF || options > BBO_IGNORE)
        return fail(WINERR_INVALID_PARAMETER);
    const auto code = static_cast<std::uint8_t>(rop);
    const bool readsSource = ropUsesSource(code);

    const RECTL tr{points[0].x, points[0].y, points[1].x, points[1].y};
    RECTL sr;
    if (count == 3) {
        const std::int64_t right = std::int64_t{points[2].x} + (std::int64_t{tr.xRight} - tr.xLeft);
        const std::int64_t top = std::int64_t{points[2].y} + (std::int64_t{tr.yTop} - tr.yBottom);
        if (!fitsLong(right) || !fitsLong(top))
            return fail(WINERR_PARAMETER_OUT_OF_RANGE);
        sr = {points[2].x, points[2].y, static_cast<LONG>(right), static_cast<LONG>(top)};
    } else {
        sr = {points[2].x, points[2].y, points[3].x, points[3].y};
    }
    // Mirrored transfers are not supported; refuse them rather than draw something else.
    if (inverted(tr) || (readsSource && inverted(sr)))
        return fail(WINERR_INVALID_PARAMETER);
    const bool stretches =
        std::int64_t{tr.xRight} - tr.xLeft != std::int64_t{sr.xRight} - sr.xLeft ||
        std::int64_t{tr.yTop} - tr.yBottom != std::int64_t{sr.yTop} - sr.yBottom;
    if (readsSource && stretches && options != BBO_IGNORE)
        return fail(WINERR_INVALID_PARAMETER);

    Graphics& g = graphics();
    bool fromScreen = false;
    if (readsSource) {
        std::lock_guard guard(g.lock);
        const PresentationSpace* ps = findSpace(g, source);
        if (!ps)
            return GPI_ERROR;
        fromScreen = ps->kind == SpaceKind::screen;
    }
    // A plain copy from the screen goes straight to a real desktop's screen reader (a moving
    // lens reads a strip of it up to 60 times a second); the list of our windows, a walk of
    // the window system, is made only when the screen must be composed here.
    const bool direct = fromScreen && !stretches && code == 0xCC;
    const PresentationSpace* tps = nullptr;
    PixelView tv;
    if (direct) {
        std::lock_guard guard(g.lock);
        if (!resolveTarget(g, target, tps, tv))
            return GPI_ERROR;
        if (readScreenInto(g, sr, tv, tr))
            return GPI_OK;
    }
    std::vector<WindowPlace> windows;
    if (fromScreen)
        windows = visibleWindowsBottomUp();

    std::lock_guard guard(g.lock);
    if (!resolveTarget(g, target, tps, tv))
        return GPI_ERROR;
    if (!readsSource) {
        blit(tv, tr, nullptr, tr, code, tps->colour);
        return GPI_OK;
    }
    const PresentationSpace* sps = findSpace(g, source);
    if (!sps)
        return GPI_ERROR;
    PixelView sv;
    if (sps->kind == SpaceKind::screen) {
        // Only the part of the screen the transfer reads is composed, and one pel more to the
        // right and above: a whole-factor enlargement shows the pel past the source's edge.
        thread_local std::vector<std::uint32_t> composed;
        const RECTL wider{sr.xLeft, sr.yBottom, sr.xRight + (stretches ? 1 : 0),
                          sr.yTop + (stretches ? 1 : 0)};
        const RECTL got = composeScreen(g, wider, windows, composed);
        if (got.xLeft == got.xRight)
            return GPI_OK;
        sv = {composed.data(), got.xRight - got.xLeft, got.yTop - got.yBottom,
              got.xRight - got.xLeft};
        sr = {sr.xLeft - got.xLeft, sr.yBottom - got.yBottom, sr.xRight - got.xLeft,
              sr.yTop - got.yBottom};
    } else if (!targetView(g, *sps, sv)) {
        return GPI_ERROR;
    }
    blit(tv, tr, &sv, sr, code, tps->colour);
    return GPI_OK;
}
