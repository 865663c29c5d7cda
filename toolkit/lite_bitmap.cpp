/*
 * Each picture is a bitmap selected into a private memory space, and three things must stay in
 * step: what is selected in hps, the handle in hbm and the ownsBitmap flag that decides whether
 * the bitmap is deleted here. The base class opens the space, then create, SetBitmap, adoptBitmap
 * and swapBitmaps change what is selected. The BitBlt methods all reduce to one copy call with a
 * target rectangle and a source corner. Failing to open the space or select a bitmap ends the
 * process, whereas a failed blit is reported and the program goes on.
 */
#include "toolkit/lite_bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "host/graphics.h"
#include "toolkit/error_report.h"
#include "toolkit/thread_resources.h"

namespace {

constexpr PCSZ kResourceProcedure = "In LiteBitmapResource";

// A corner far out of range lands outside every surface instead of wrapping
// round.
LONG offset(LONG origin, LONG size) {
    // The 64-bit sum is exact: origin 2147483000 plus size 1000 gives 2147484000, which is clamped
    // to 2147483647, where a 32-bit sum would overflow.
    const std::int64_t v = std::int64_t{origin} + size;
    return static_cast<LONG>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Runs before the LiteBitmap constructor's body, so create can rely on both handles; either
// failure is fatal, so no object exists without them.
LiteBitmapResource::LiteBitmapResource() {
    const HAB hab = LiteWindowResources::anchorBlock();
    hdc = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, 0);
    if (hdc == 0)
        reportWindowError(TRUE, "DevOpenDC", kResourceProcedure, 0);
    // A zero page size selects the device's default page, and PU_PELS makes one unit one pel, the
    // unit of width and height.
    SIZEL page{0, 0};
    hps = GpiCreatePS(hab, hdc, &page, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    if (hps == 0)
        reportWindowError(TRUE, "GpiCreatePS", kResourceProcedure, 0);
}

LiteBitmapResource::~LiteBitmapResource() {
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
}

LiteBitmap::LiteBitmap(LONG w, LONG h, USHORT bitsPerPel) {
    create(w, h, bitsPerPel);
}

// Runs before the base destructor, so the bitmap is deselected and deleted while hps still exists.
LiteBitmap::~LiteBitmap() {
    releaseBitmap();
}

void LiteBitmap::create(LONG w, LONG h, USHORT bitsPerPel) {
    // A bitmap cannot be deleted while it is selected, hence the deselection first. A borrowed
    // bitmap is merely replaced by the selection below.
    if (hbm != 0 && ownsBitmap) {
        GpiSetBitmap(hps, 0);
        GpiDeleteBitmap(hbm);
    }
    hbm = 0;
    ownsBitmap = 0;
    width = w;
    height = h;

    BITMAPINFOHEADER2 header;
    std::memset(&header, 0, sizeof header);
    header.cbFix = sizeof header;
    header.cx = static_cast<ULONG>(w);
    header.cy = static_cast<ULONG>(h);
    // An explicit depth means a single plane, so 24 asks for one plane of 24 bits; 0 asks the
    // device for both values.
    if (bitsPerPel != 0) {
        header.cPlanes = 1;
        header.cBitCount = bitsPerPel;
    } else {
        LONG planes = 0;
        LONG bits = 0;
        DevQueryCaps(hdc, CAPS_COLOR_PLANES, 1, &planes);
        DevQueryCaps(hdc, CAPS_COLOR_BITCOUNT, 1, &bits);
        header.cPlanes = static_cast<USHORT>(planes);
        header.cBitCount = static_cast<USHORT>(bits);
    }
    hbm = GpiCreateBitmap(hps, &header, 0, nullptr, nullptr);
    if (hbm == 0) {
        // The size travels as the parameter; wrap it rather than overflow.
        const auto area = static_cast<LONG>(static_cast<ULONG>(w) * static_cast<ULONG>(h));
        reportWindowError(TRUE, "GpiCreateBitmap", "LiteBitmap", area);
    }
    if (GpiSetBitmap(hps, hbm) == HBM_ERROR)
        reportWindowError(TRUE, "GpiSetBitmap", "LiteBitmap", 0);
    // Ownership is claimed only once the new bitmap exists and is selected.
    ownsBitmap = 1;
}

void LiteBitmap::SetBitmap(HBITMAP bitmap, LONG w, LONG h) {
    // Selecting the new bitmap pushes the old one out of the space, which is what allows the old
    // one to be deleted further down.
    if (GpiSetBitmap(hps, bitmap) == HBM_ERROR)
        reportWindowError(TRUE, "GpiSetBitmap", "LiteBitmap::SetBitmap", static_cast<LONG>(bitmap));
    // Selecting the bitmap already held changes only its size: deleting it here
    // would leave the space with a deleted bitmap selected.
    if (bitmap == hbm && bitmap != 0) {
        // Ownership is left as it was here: an owned bitmap selected again through SetBitmap is
        // still deleted by this object.
        width = w;
        height = h;
        return;
    }
    if (hbm != 0 && ownsBitmap)
        GpiDeleteBitmap(hbm);
    hbm = bitmap;
    width = w;
    height = h;
    ownsBitmap = 0;
}

// The flag is set last because SetBitmap clears it for a new handle. With a zero handle the flag
// has no effect, since each deletion also tests hbm.
void LiteBitmap::adoptBitmap(HBITMAP bitmap, LONG w, LONG h) {
    SetBitmap(bitmap, w, h);
    ownsBitmap = 1;
}

// Clearing the handle and flag makes a repeated call delete nothing, so the destructor may follow
// an explicit release. The width and height keep their old values.
void LiteBitmap::releaseBitmap() {
    GpiSetBitmap(hps, 0);
    if (hbm != 0 && ownsBitmap)
        GpiDeleteBitmap(hbm);
    hbm = 0;
    ownsBitmap = 0;
}

void LiteBitmap::swapBitmaps(LiteBitmap& other) {
    // A bitmap is selected into one space at a time, so both leave before either arrives.
    GpiSetBitmap(hps, 0);
    GpiSetBitmap(other.hps, 0);
    std::swap(hbm, other.hbm);
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(ownsBitmap, other.ownsBitmap);
    // Each space selects the handle it has just received; a side that received 0 stays without a
    // bitmap.
    for (LiteBitmap* b : {this, &other})
        if (b->hbm != 0 && GpiSetBitmap(b->hps, b->hbm) == HBM_ERROR)
            reportWindowError(TRUE, "GpiSetBitmap", "LiteBitmap::swapBitmaps",
                              static_cast<LONG>(b->hbm));
}

void LiteBitmap::copy(HPS target, HPS source, const RECTL& targetRect, POINTL sourceOrigin,
                      LONG rop, PCSZ procedure) {
    // Three points mean a copy without scaling: two target corners and the source's lower left
    // corner, the source area taking its size from the target.
    POINTL points[3] = {
        {targetRect.xLeft, targetRect.yBottom}, {targetRect.xRight, targetRect.yTop}, sourceOrigin};
    if (GpiBitBlt(target, source, 3, points, rop, BBO_IGNORE) != GPI_OK)
        reportWindowError(FALSE, "GpiBitBlt", procedure, rop);
}

void LiteBitmap::BitBltGet(HPS source, POINTL origin, LONG rop) {
    copy(hps, source, {0, 0, width, height}, origin, rop, "LiteBitmap::BitBltGet");
}

// The origin corresponds to the target's lower left corner, not to this bitmap's: origin (100, 50)
// with target {10, 20, 30, 40} reads the source from (100, 50) to (120, 70).
void LiteBitmap::BitBltGet(HPS source, POINTL origin, const RECTL& target, LONG rop) {
    copy(hps, source, target, origin, rop, "LiteBitmap::BitBltGet");
}

void LiteBitmap::BitBltPut(HPS target, POINTL origin, LONG rop) {
    copy(target, hps, {origin.x, origin.y, offset(origin.x, width), offset(origin.y, height)},
         {0, 0}, rop, "LiteBitmap::BitBltPut");
}

void LiteBitmap::BitBltPut(HPS target, POINTL origin, const RECTL& source, LONG rop) {
    // The target takes its size from the source part: {10, 20, 30, 50} put at (100, 200) fills
    // {100, 200, 120, 230}, read from corner (10, 20).
    const RECTL rect{origin.x, origin.y, offset(origin.x, source.xRight - source.xLeft),
                     offset(origin.y, source.yTop - source.yBottom)};
    copy(target, hps, rect, {source.xLeft, source.yBottom}, rop, "LiteBitmap::BitBltPut");
}
