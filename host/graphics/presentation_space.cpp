// Presentation spaces on memory device contexts.
#include "host/graphics.h"
#include "host/graphics/graphics_state.h"
#include "host/win/call_faults.h"
#include "host/win/last_error.h"

using host::setLastError;
using namespace host::gfx;

namespace {
constexpr ULONG kUnitsMask = 0x00FC;
constexpr ULONG kKnownOptions = kUnitsMask | 0x3000 /* type */ | GPIA_ASSOC;
}  // namespace

// Creates a memory space with no bitmap selected, so targetView refuses it until one is. All
// checks come before the handle is drawn, so a refused call changes nothing in Graphics.
HPS GpiCreatePS(HAB, HDC hdc, PSIZEL, ULONG options) {
    if (host::callFails("GpiCreatePS"))
        return 0;
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    auto dc = g.contexts.find(hdc);
    if (dc == g.contexts.end()) {
        setLastError(WINERR_INVALID_HDC);
        return 0;
    }
    // Only pel units and spaces tied to their context exist here.
    if ((options & kUnitsMask) != PU_PELS || !(options & GPIA_ASSOC) ||
        (options & ~kKnownOptions)) {
        setLastError(WINERR_INVALID_PARAMETER);
        return 0;
    }
    // A context carries one space at a time; GpiDestroyPS frees it for the next.
    if (dc->second.space != 0) {
        setLastError(WINERR_DC_IS_ASSOCIATED);
        return 0;
    }
    const HPS hps = newSpaceHandle(g);
    PresentationSpace ps;
    ps.kind = SpaceKind::memory;
    ps.hdc = hdc;
    g.spaces.emplace(hps, ps);
    // The link is kept on both sides: the space names its context and the context its space.
    // GpiDestroyPS relies on the first to clear the second.
    dc->second.space = hps;
    return hps;
}

BOOL GpiDestroyPS(HPS hps) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    auto it = g.spaces.find(hps);
    // Screen and window spaces end with WinReleasePS or WinEndPaint.
    if (it == g.spaces.end() || it->second.kind != SpaceKind::memory) {
        setLastError(WINERR_INVALID_HPS);
        return FALSE;
    }
    // The bitmap itself lives on and is only marked as selected nowhere. This and the context's
    // link must be undone before the erase, since both are found through the entry.
    if (auto bm = g.bitmaps.find(it->second.bitmap); bm != g.bitmaps.end())
        bm->second.selectedIn = 0;
    if (auto dc = g.contexts.find(it->second.hdc); dc != g.contexts.end())
        dc->second.space = 0;
    g.spaces.erase(it);
    return TRUE;
}
