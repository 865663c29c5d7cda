// LiteBitmap: its bitmap slot through owned, borrowed and empty, the four copies, destruction
// order, and the fatal and non-fatal reports.
#include "toolkit/lite_bitmap.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host/event_log.h"
#include "host/graphics.h"
#include "host/sim/graphics_faults.h"
#include "host/sim/screen.h"
#include "host/window.h"
#include "tests/support/memory_bitmap.h"

namespace {

using host::Image;
using testing_support::MemoryBitmap;
using testing_support::numberedImage;

// The size field must be set before the query, since it tells the host how much of the structure
// to fill. A failed query marks the test as failed but does not stop it.
BITMAPINFOHEADER2 infoOf(HBITMAP hbm) {
    BITMAPINFOHEADER2 h;
    std::memset(&h, 0, sizeof h);
    h.cbFix = sizeof h;
    EXPECT_TRUE(GpiQueryBitmapInfoHeader(hbm, &h));
    return h;
}

// Probes a handle by asking for its header. Unlike in infoOf, a failed query is an answer here,
// not a test failure, so it can be asked about deleted bitmaps.
bool alive(HBITMAP hbm) {
    BITMAPINFOHEADER2 h;
    std::memset(&h, 0, sizeof h);
    h.cbFix = sizeof h;
    return GpiQueryBitmapInfoHeader(hbm, &h) != FALSE;
}

// A bitmap made outside any LiteBitmap, as a caller of SetBitmap would hold it.
HBITMAP foreignBitmap(HPS anySpace, LONG cx, LONG cy) {
    BITMAPINFOHEADER2 h;
    std::memset(&h, 0, sizeof h);
    h.cbFix = sizeof h;
    h.cx = static_cast<ULONG>(cx);
    h.cy = static_cast<ULONG>(cy);
    h.cPlanes = 1;
    h.cBitCount = 32;
    // No initial pixels are passed. The space only serves the creation: the new bitmap is not
    // selected into it, so it can go to SetBitmap on another object.
    return GpiCreateBitmap(anySpace, &h, 0, nullptr, nullptr);
}

TEST(LiteBitmap, DepthZeroTakesTheDisplaysAndOtherDepthsOnePlane) {
    LiteBitmap display(100, 100, 0);
    ASSERT_NE(display.hbm, 0u);
    EXPECT_EQ(display.ownsBitmap, 1u);
    EXPECT_EQ(display.width, 100);
    BITMAPINFOHEADER2 h = infoOf(display.hbm);
    EXPECT_EQ(h.cPlanes, 1);
    EXPECT_EQ(h.cBitCount, 32);
    EXPECT_EQ(h.cx, 100u);

    LiteBitmap eight(3, 2, 8);
    h = infoOf(eight.hbm);
    EXPECT_EQ(h.cPlanes, 1);
    EXPECT_EQ(h.cBitCount, 8);
    EXPECT_EQ(h.cy, 2u);
}

// The slot's state is read from two fields: owned is a handle with ownsBitmap 1, borrowed a handle
// with 0, empty both zero. What happens to the old bitmap depends on that flag: an owned one is
// deleted, a borrowed one is only deselected.
TEST(LiteBitmap, BitmapSlotGoesThroughOwnedBorrowedAndEmpty) {
    LiteBitmap bm(4, 4, 0);
    const HBITMAP first = bm.hbm;
    const HBITMAP borrowed = foreignBitmap(bm.hps, 2, 3);

    // SetBitmap selects the new one, then deletes the owned one.
    bm.SetBitmap(borrowed, 2, 3);
    EXPECT_EQ(bm.hbm, borrowed);
    EXPECT_EQ(bm.ownsBitmap, 0u);
    EXPECT_FALSE(alive(first));

    // create leaves a borrowed bitmap alone: it is deselected, so its owner can delete it.
    bm.create(5, 5, 0);
    EXPECT_NE(bm.hbm, borrowed);
    EXPECT_EQ(bm.ownsBitmap, 1u);
    EXPECT_EQ(bm.width, 5);
    ASSERT_TRUE(alive(borrowed));

    // An adopted bitmap is the object's to delete.
    bm.adoptBitmap(borrowed, 2, 3);
    EXPECT_EQ(bm.ownsBitmap, 1u);
    bm.releaseBitmap();
    EXPECT_EQ(bm.hbm, 0u);
    EXPECT_EQ(bm.ownsBitmap, 0u);
    EXPECT_FALSE(alive(borrowed));

    // A second release only deselects.
    bm.releaseBitmap();
    EXPECT_EQ(bm.hbm, 0u);
}

TEST(LiteBitmap, SettingTheBitmapItHoldsKeepsIt) {
    LiteBitmap bm(4, 4, 0);
    const HBITMAP own = bm.hbm;
    // Deleting the previous bitmap, as for a different handle, would destroy the one just set.
    // Here only the recorded size changes, from 4 to 2, and ownership stays.
    bm.SetBitmap(own, 2, 2);
    EXPECT_EQ(bm.hbm, own);
    EXPECT_TRUE(alive(own));
    EXPECT_EQ(bm.ownsBitmap, 1u);
    EXPECT_EQ(bm.width, 2);
}

TEST(LiteBitmap, DestructionDeletesOwnedKeepsBorrowedAndClosesSpaceBeforeContext) {
    HPS hps = 0;
    HDC hdc = 0;
    HBITMAP owned = 0;
    // This space outlives both objects in the block below, so the borrowed bitmap made with it
    // does not depend on either of them.
    MemoryBitmap keeper(1, 1, 0);
    const HBITMAP borrowed = foreignBitmap(keeper.hps(), 2, 2);
    {
        LiteBitmap one(3, 3, 0);
        owned = one.hbm;
        LiteBitmap two(3, 3, 0);
        two.SetBitmap(borrowed, 2, 2);
        hps = one.hps;
        hdc = one.hdc;
    }
    EXPECT_FALSE(alive(owned));
    EXPECT_TRUE(GpiDeleteBitmap(borrowed));  // alive and no longer selected
    // Both are gone: a context closed while its space lived would have been refused.
    EXPECT_FALSE(GpiDestroyPS(hps));
    EXPECT_EQ(DevCloseDC(hdc), DEV_ERROR);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HDC);
}

TEST(LiteBitmap, CopiesInAndOutWholeAndInPart) {
    const Image picture = numberedImage(8, 6);
    MemoryBitmap screen(picture);
    LiteBitmap bm(3, 2, 0);

    // Bitmap pixel (x, y) comes from (4 + x, 3 + y) of the source, so the far corner (2, 1) holds
    // (6, 4).
    bm.BitBltGet(screen.hps(), {4, 3}, ROP_SRCCOPY);
    Image got = *host::sim::bitmapPixels(bm.hbm);
    EXPECT_EQ(got.at(0, 0), picture.at(4, 3));
    EXPECT_EQ(got.at(2, 1), picture.at(6, 4));

    // The rectangle names the target part and leaves out its right and top edges: {1, 0, 3, 1} is
    // pixels (1, 0) and (2, 0). The source point belongs to the rectangle's corner, so (1, 0)
    // takes source (0, 0), not (1, 0).
    bm.BitBltGet(screen.hps(), {0, 0}, RECTL{1, 0, 3, 1}, ROP_SRCCOPY);
    got = *host::sim::bitmapPixels(bm.hbm);
    EXPECT_EQ(got.at(0, 0), picture.at(4, 3));  // outside the part: unchanged
    EXPECT_EQ(got.at(1, 0), picture.at(0, 0));
    EXPECT_EQ(got.at(2, 0), picture.at(1, 0));

    MemoryBitmap out(8, 6, 0);
    bm.BitBltPut(out.hps(), {5, 4}, ROP_SRCCOPY);
    Image placed = out.pels();
    EXPECT_EQ(placed.at(5, 4), got.at(0, 0));
    EXPECT_EQ(placed.at(7, 5), got.at(2, 1));
    EXPECT_EQ(placed.at(4, 4), 0u);

    MemoryBitmap part(8, 6, 0);
    // For a put, the rectangle selects the part of the bitmap to read: (1, 1) and (2, 1) land at
    // (0, 0) and (1, 0).
    bm.BitBltPut(part.hps(), {0, 0}, RECTL{1, 1, 3, 2}, ROP_SRCCOPY);
    placed = part.pels();
    EXPECT_EQ(placed.at(0, 0), got.at(1, 1));
    EXPECT_EQ(placed.at(1, 0), got.at(2, 1));
    EXPECT_EQ(placed.at(2, 0), 0u);
    EXPECT_EQ(placed.at(0, 1), 0u);
}

TEST(LiteBitmap, WholeCopyUsesTheSizeGivenWithSetBitmap) {
    const Image picture = numberedImage(8, 6);
    MemoryBitmap screen(picture);
    LiteBitmap bm(2, 2, 0);
    const HBITMAP wide = foreignBitmap(bm.hps, 6, 1);
    // The object was built 2 wide and the new bitmap is 6. Pixel 5 is filled from source x 1 + 5 =
    // 6 only if the copy uses the new width.
    bm.SetBitmap(wide, 6, 1);
    bm.BitBltGet(screen.hps(), {1, 2}, ROP_SRCCOPY);
    const Image got = *host::sim::bitmapPixels(wide);
    EXPECT_EQ(got.at(5, 0), picture.at(6, 2));
    // Released first, because a bitmap still selected into a space cannot be deleted; the object
    // does not own it, so the test deletes it.
    bm.releaseBitmap();
    GpiDeleteBitmap(wide);
}

TEST(LiteBitmap, FailedCopyReportsBeepsAndCarriesOn) {
    LiteBitmap bm(2, 2, 0);
    host::log::clear();
    testing::internal::CaptureStdout();
    bm.BitBltGet(0x0E00FFFF, {0, 0}, ROP_SRCCOPY);
    bm.BitBltPut(0x0E00FFFF, {0, 0}, RECTL{0, 0, 1, 1}, ROP_SRCPAINT);
    const std::string out = testing::internal::GetCapturedStdout();
    // Parm is the raster operation: 204 is ROP_SRCCOPY, 238 is ROP_SRCPAINT.
    EXPECT_EQ(out,
              "Error: Visulon Error in function GpiBitBlt RC=8316/0x207c in procedure "
              "LiteBitmap::BitBltGet Parm=204\n"
              "Error: Visulon Error in function GpiBitBlt RC=8316/0x207c in procedure "
              "LiteBitmap::BitBltPut Parm=238\n");
    EXPECT_EQ(host::log::events("tone").size(), 2u);
    MemoryBitmap source(2, 2, 0x445566);
    bm.BitBltGet(source.hps(), {0, 0}, ROP_SRCCOPY);  // still usable
    EXPECT_EQ(host::sim::bitmapPixels(bm.hbm)->at(1, 1), 0x445566u);
}

// Fatal reports end the process with the last error as status (its low byte, as the
// system keeps it).
TEST(LiteBitmapDeathTest, FailuresToBuildAreFatalWithTheirTexts) {
    // The lambdas capture nothing, so they convert to the plain function pointer. EXPECT_EXIT
    // calls it in a child process, so a failure set up there does not stay behind in the test
    // process.
    struct Case {
        const char* rule;
        void (*run)();
        const char* text;
        int status;
    };
    // For GpiCreateBitmap, Parm is width times height: 0 * 7 = 0 and 20000 * 20000 = 400000000.
    // Statuses are low bytes, so 8217, which is 0x2019, ends as 0x19.
    const Case cases[] = {
        {"no device context",
         [] {
             host::sim::failNextGraphicsCall("DevOpenDC", WINERR_INVALID_PARAMETER);
             LiteBitmap bm(10, 10, 0);
         },
         "Error: Visulon Error in function DevOpenDC RC=4616/0x1208 in procedure In "
         "LiteBitmapResource Parm=0",
         4616 & 0xFF},
        {"no presentation space",
         [] {
             host::sim::failNextGraphicsCall("GpiCreatePS", WINERR_DC_IS_ASSOCIATED);
             LiteBitmap bm(10, 10, 0);
         },
         "Error: Visulon Error in function GpiCreatePS RC=8216/0x2018 in procedure In "
         "LiteBitmapResource Parm=0",
         8216 & 0xFF},
        {"no bitmap", [] { LiteBitmap bm(0, 7, 0); },
         "Error: Visulon Error in function GpiCreateBitmap RC=4616/0x1208 in procedure "
         "LiteBitmap Parm=0",
         4616 & 0xFF},
        {"bitmap too large, parameter the area", [] { LiteBitmap bm(20000, 20000, 0); },
         "Error: Visulon Error in function GpiCreateBitmap RC=8217/0x2019 in procedure "
         "LiteBitmap Parm=400000000",
         8217 & 0xFF},
        {"selecting an unknown bitmap",
         [] {
             // Parm is the rejected handle in decimal: 0x0B00FFFF is 184614911.
             LiteBitmap bm(2, 2, 0);
             bm.SetBitmap(0x0B00FFFF, 2, 2);
         },
         "Error: Visulon Error in function GpiSetBitmap RC=8291/0x2063 in procedure "
         "LiteBitmap::SetBitmap Parm=184614911",
         8291 & 0xFF},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(c.status), c.text) << c.rule;
}

// A bitmap can be selected into one presentation space at a time, and holder still has it selected
// when other asks for it.
TEST(LiteBitmapDeathTest, SelectingABitmapHeldElsewhereIsFatal) {
    EXPECT_EXIT(
        {
            LiteBitmap holder(2, 2, 0);
            LiteBitmap other(2, 2, 0);
            other.SetBitmap(holder.hbm, 2, 2);
        },
        testing::ExitedWithCode(8214 & 0xFF),
        "GpiSetBitmap RC=8214/0x2016 in procedure LiteBitmap::SetBitmap");
}

}  // namespace
