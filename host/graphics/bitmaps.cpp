// Bitmaps and their selection into memory presentation spaces.
#include <cstring>
#include <new>

#include "host/graphics.h"
#include "host/graphics/graphics_state.h"
#include "host/win/last_error.h"

using host::setLastError;
using namespace host::gfx;

namespace {

// 4 + 4 + 4 + 2 + 2 bytes. Callers may declare any cbFix from this up to the full 64.
constexpr ULONG kShortHeader = 16;    // up to and including cBitCount
constexpr ULONG kMaxSide = 32767;     // coordinates travel in 16-bit message halves
// Needed beside kMaxSide, which alone would let through about a thousand million pels. 8192 x 8192
// is exactly the limit and passes; 8193 x 8192 does not.
constexpr ULONG kMaxPels = 1u << 26;  // 256 MiB of pels

bool depthAccepted(USHORT bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

// The presentation space only has to exist: the new bitmap is not selected into it, and the colour
// table is ignored.
HBITMAP GpiCreateBitmap(HPS hps, const BITMAPINFOHEADER2* header, ULONG options, PBYTE init,
                        const void*) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    if (!findSpace(g, hps))
        return 0;
    if (!header || header->cbFix < kShortHeader || header->cbFix > sizeof *header ||
        (options & ~CBM_INIT) || header->cPlanes != 1 || !depthAccepted(header->cBitCount) ||
        header->cx == 0 || header->cy == 0 || header->cx > kMaxSide || header->cy > kMaxSide) {
        setLastError(WINERR_INVALID_PARAMETER);
        return 0;
    }
    // Initial pels are read as 32-bit rows; other depths would need a colour conversion that
    // nothing here asks for.
    if ((options & CBM_INIT) && (!init || header->cBitCount != 32)) {
        setLastError(WINERR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t pels = std::size_t{header->cx} * header->cy;
    if (pels > kMaxPels) {
        setLastError(WINERR_INSUFFICIENT_MEMORY);
        return 0;
    }
    // Built outside the table, so a failed allocation leaves no entry and uses up no handle.
    Bitmap bm;
    try {
        bm.surface.resize(static_cast<LONG>(header->cx), static_cast<LONG>(header->cy), 0);
    } catch (const std::bad_alloc&) {
        setLastError(WINERR_INSUFFICIENT_MEMORY);
        return 0;
    }
    // One copy is enough because the caller's rows are 32-bit pels without padding; init must hold
    // cx * cy * 4 bytes.
    if (options & CBM_INIT)
        std::memcpy(bm.surface.pels.data(), init, pels * sizeof(std::uint32_t));
    bm.planes = header->cPlanes;
    bm.bitCount = header->cBitCount;
    const HBITMAP hbm = newBitmapHandle(g);
    g.bitmaps.emplace(hbm, std::move(bm));
    return hbm;
}

// A selection is recorded twice, in the space's bitmap and in the bitmap's selectedIn, and both
// must change together. Every check comes before the first change, so an error leaves the old
// selection in place. Handle 0 only deselects.
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    PresentationSpace* ps = findSpace(g, hps);
    if (!ps)
        return HBM_ERROR;
    if (ps->kind != SpaceKind::memory) {
        setLastError(WINERR_INVALID_HPS);
        return HBM_ERROR;
    }
    Bitmap* next = nullptr;
    if (hbm != 0) {
        auto it = g.bitmaps.find(hbm);
        if (it == g.bitmaps.end()) {
            setLastError(WINERR_INVALID_HBITMAP);
            return HBM_ERROR;
        }
        next = &it->second;
        if (next->selectedIn != 0 && next->selectedIn != hps) {
            setLastError(WINERR_BITMAP_IS_SELECTED);
            return HBM_ERROR;
        }
    }
    const HBITMAP previous = ps->bitmap;
    // The old bitmap is released before the new one is marked. When the same bitmap is selected
    // again the two are one, and the reverse order would leave it marked as free while the space
    // still uses it.
    if (auto it = g.bitmaps.find(previous); it != g.bitmaps.end())
        it->second.selectedIn = 0;
    ps->bitmap = hbm;
    if (next)
        next->selectedIn = hps;
    return previous;
}

BOOL GpiDeleteBitmap(HBITMAP hbm) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    auto it = g.bitmaps.find(hbm);
    if (it == g.bitmaps.end()) {
        setLastError(WINERR_INVALID_HBITMAP);
        return FALSE;
    }
    // Erasing it now would leave the space holding the handle of a bitmap that no longer exists.
    if (it->second.selectedIn != 0) {
        setLastError(WINERR_BITMAP_IS_SELECTED);
        return FALSE;
    }
    g.bitmaps.erase(it);
    return TRUE;
}

BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 header) {
    Graphics& g = graphics();
    std::lock_guard guard(g.lock);
    auto it = g.bitmaps.find(hbm);
    if (it == g.bitmaps.end()) {
        setLastError(WINERR_INVALID_HBITMAP);
        return FALSE;
    }
    // cbFix is input here: the caller sets it to the size of its buffer before the call.
    if (!header || header->cbFix < kShortHeader || header->cbFix > sizeof *header) {
        setLastError(WINERR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONG cbFix = header->cbFix;
    // Clears no more than the caller declared: nothing for a cbFix of 16, 48 bytes for 64. cbFix
    // itself is kept.
    std::memset(reinterpret_cast<BYTE*>(header) + kShortHeader, 0, cbFix - kShortHeader);
    header->cx = static_cast<ULONG>(it->second.surface.width);
    header->cy = static_cast<ULONG>(it->second.surface.height);
    header->cPlanes = it->second.planes;
    header->cBitCount = it->second.bitCount;
    return TRUE;
}
