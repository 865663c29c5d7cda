// Device contexts, presentation spaces and bitmaps: lifetimes, selection rules and the last
// error each refusal leaves.
#include <cstring>

#include <gtest/gtest.h>

#include "host/graphics.h"
#include "host/sim/screen.h"
#include "host/win/last_error.h"
#include "host/window.h"

namespace {

// Opens real contexts, spaces and bitmaps and checks what each call accepts, returns and refuses.
// Most tests get a ready space from MemorySpace, which opens a memory context, ties a space to it
// and undoes both at scope end, while header() supplies the bitmap description that the creation
// tests vary. The last error is shared state that a later call may overwrite, so it is read
// straight after the refusal it belongs to.
struct MemorySpace {
    // Members are initialised in declaration order, so hdc has to stay above hps, whose
    // initialiser uses it.
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    HPS hps = GpiCreatePS(0, hdc, nullptr, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    // The space goes first because a context refuses to close while a space is associated with it.
    ~MemorySpace() {
        GpiDestroyPS(hps);
        DevCloseDC(hdc);
    }
};

// Zeroes the whole structure, so fields not set here are 0, and declares its full size in cbFix.
// The defaults give one plane of 32 bits.
BITMAPINFOHEADER2 header(ULONG cx, ULONG cy, USHORT planes = 1, USHORT bits = 32) {
    BITMAPINFOHEADER2 h;
    std::memset(&h, 0, sizeof h);
    h.cbFix = sizeof h;
    h.cx = cx;
    h.cy = cy;
    h.cPlanes = planes;
    h.cBitCount = bits;
    return h;
}

TEST(GraphicsObjects, MemoryContextAnswersDisplayCapsAndRefusesOtherKinds) {
    MemorySpace m;
    ASSERT_NE(m.hdc, 0u);
    // Starting from -1 shows that the query filled both slots: the plane count, then the bits per
    // pel.
    LONG caps[2] = {-1, -1};
    ASSERT_TRUE(DevQueryCaps(m.hdc, CAPS_COLOR_PLANES, 2, caps));
    EXPECT_EQ(caps[0], 1);
    EXPECT_EQ(caps[1], 32);

    EXPECT_EQ(DevOpenDC(0, 2, "*", 0, nullptr, 0), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_PARAMETER);
    EXPECT_EQ(DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0x0D00FFFF), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HDC);
    EXPECT_FALSE(DevQueryCaps(0x0D00FFFF, CAPS_COLOR_PLANES, 1, caps));
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HDC);
}

TEST(GraphicsObjects, ContextClosesOnlyAfterItsSpaceIsDestroyed) {
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    HPS hps = GpiCreatePS(0, hdc, nullptr, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    ASSERT_NE(hps, 0u);
    // One context takes one space. The refusal must leave the first association intact, as the
    // failing close below relies on it.
    EXPECT_EQ(GpiCreatePS(0, hdc, nullptr, PU_PELS | GPIA_ASSOC), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_DC_IS_ASSOCIATED);

    // A refused close must not damage the context: the same handle closes with DEV_OK once the
    // space is gone.
    EXPECT_EQ(DevCloseDC(hdc), DEV_ERROR);
    EXPECT_EQ(WinGetLastError(0), WINERR_DC_IS_ASSOCIATED);
    EXPECT_TRUE(GpiDestroyPS(hps));
    EXPECT_EQ(DevCloseDC(hdc), DEV_OK);

    // Both handles are now stale.
    EXPECT_FALSE(GpiDestroyPS(hps));
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HPS);
    EXPECT_EQ(DevCloseDC(hdc), DEV_ERROR);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HDC);
}

TEST(GraphicsObjects, SpaceNeedsPelUnitsAndAssociation) {
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    EXPECT_EQ(GpiCreatePS(0, hdc, nullptr, PU_PELS | GPIT_MICRO), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_PARAMETER);
    EXPECT_EQ(GpiCreatePS(0, hdc, nullptr, 0x000C | GPIA_ASSOC), 0u);  // other units
    EXPECT_EQ(GpiCreatePS(0, 0x0D00FFFF, nullptr, PU_PELS | GPIA_ASSOC), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HDC);
    DevCloseDC(hdc);
}

TEST(GraphicsObjects, BitmapKeepsItsDeclaredDepthAndStartsCleared) {
    MemorySpace m;
    for (USHORT bits : {1, 8, 24, 32}) {
        BITMAPINFOHEADER2 h = header(7, 3, 1, bits);
        HBITMAP hbm = GpiCreateBitmap(m.hps, &h, 0, nullptr, nullptr);
        ASSERT_NE(hbm, 0u) << bits;
        // Only cbFix is set here, so the values compared below must come from the query.
        BITMAPINFOHEADER2 got = header(0, 0, 0, 0);
        ASSERT_TRUE(GpiQueryBitmapInfoHeader(hbm, &got));
        EXPECT_EQ(got.cx, 7u);
        EXPECT_EQ(got.cy, 3u);
        EXPECT_EQ(got.cPlanes, 1);
        EXPECT_EQ(got.cBitCount, bits);
        auto pels = host::sim::bitmapPixels(hbm);
        ASSERT_TRUE(pels);
        // 7 by 3 gives 21 pels, each held as one 32-bit value whatever depth was declared.
        EXPECT_EQ(pels->pels, std::vector<std::uint32_t>(21, 0));
        EXPECT_TRUE(GpiDeleteBitmap(hbm));
    }
}

TEST(GraphicsObjects, BadBitmapHeadersAreRefused) {
    MemorySpace m;
    struct Case {
        const char* rule;
        BITMAPINFOHEADER2 h;
        ULONG options;
        ERRORID error;
    };
    // These two differ from a good header in cbFix alone, so the declared length is what gets them
    // refused.
    BITMAPINFOHEADER2 shortFix = header(4, 4);
    shortFix.cbFix = 12;
    BITMAPINFOHEADER2 longFix = header(4, 4);
    longFix.cbFix = 65;
    // Each row breaks one rule. A width of -4 becomes a huge ULONG, yet counts as a bad parameter;
    // 32000 by 32000 is 1,024,000,000 pels, about 4 GB at 32 bits, and is refused for memory
    // instead.
    const Case cases[] = {
        {"header too short", shortFix, 0, WINERR_INVALID_PARAMETER},
        {"header too long", longFix, 0, WINERR_INVALID_PARAMETER},
        {"two planes", header(4, 4, 2, 32), 0, WINERR_INVALID_PARAMETER},
        {"odd depth", header(4, 4, 1, 7), 0, WINERR_INVALID_PARAMETER},
        {"no width", header(0, 4), 0, WINERR_INVALID_PARAMETER},
        {"no height", header(4, 0), 0, WINERR_INVALID_PARAMETER},
        {"negative width", header(static_cast<ULONG>(-4), 4), 0, WINERR_INVALID_PARAMETER},
        {"too many pels", header(32000, 32000), 0, WINERR_INSUFFICIENT_MEMORY},
        {"unknown option", header(4, 4), 0x8, WINERR_INVALID_PARAMETER},
        {"init data without pels", header(4, 4), CBM_INIT, WINERR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Most rows expect the same code, so without this reset an error left by the previous row
        // could pass for this one's.
        host::setLastError(0);
        EXPECT_EQ(GpiCreateBitmap(m.hps, &c.h, c.options, nullptr, nullptr), 0u) << c.rule;
        EXPECT_EQ(WinGetLastError(0), c.error) << c.rule;
    }
    // With a valid header, the space handle is the only thing wrong in the next call.
    BITMAPINFOHEADER2 good = header(2, 2);
    EXPECT_EQ(GpiCreateBitmap(0x0E00FFFF, &good, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HPS);
    EXPECT_EQ(GpiCreateBitmap(m.hps, nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_PARAMETER);
}

TEST(GraphicsObjects, SelectionIsExclusiveAndProtectsFromDeletion) {
    MemorySpace a;
    MemorySpace b;
    BITMAPINFOHEADER2 h = header(2, 2);
    HBITMAP one = GpiCreateBitmap(a.hps, &h, 0, nullptr, nullptr);
    HBITMAP two = GpiCreateBitmap(a.hps, &h, 0, nullptr, nullptr);

    EXPECT_EQ(GpiSetBitmap(a.hps, one), 0u);  // nothing was selected before
    // GpiSetBitmap returns the bitmap selected before, 0 if there was none, or HBM_ERROR when it
    // refuses. A bitmap held by one space cannot enter another.
    EXPECT_EQ(GpiSetBitmap(b.hps, one), HBM_ERROR);
    EXPECT_EQ(WinGetLastError(0), WINERR_BITMAP_IS_SELECTED);
    EXPECT_FALSE(GpiDeleteBitmap(one));
    EXPECT_EQ(WinGetLastError(0), WINERR_BITMAP_IS_SELECTED);

    EXPECT_EQ(GpiSetBitmap(a.hps, two), one);  // swapping frees the first
    EXPECT_EQ(GpiSetBitmap(b.hps, one), 0u);
    // Passing 0 deselects, which is what makes the deletion below possible.
    EXPECT_EQ(GpiSetBitmap(b.hps, 0), one);
    EXPECT_TRUE(GpiDeleteBitmap(one));
    EXPECT_EQ(GpiSetBitmap(b.hps, one), HBM_ERROR);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HBITMAP);

    // Destroying a space lets go of its bitmap.
    GpiDestroyPS(a.hps);
    // Keeps the destructor of a from passing the destroyed handle to GpiDestroyPS again.
    a.hps = 0;
    EXPECT_TRUE(GpiDeleteBitmap(two));
    EXPECT_EQ(GpiSetBitmap(0x0E00FFFF, 0), HBM_ERROR);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HPS);
}

TEST(GraphicsObjects, ScreenSpacesAreReleasedNotDestroyed) {
    HPS screen = WinGetPS(HWND_DESKTOP);
    ASSERT_NE(screen, 0u);
    // The refusal leaves the space open, so the first release below still succeeds and only the
    // second fails.
    EXPECT_FALSE(GpiDestroyPS(screen));
    EXPECT_EQ(GpiSetBitmap(screen, 0), HBM_ERROR);
    EXPECT_TRUE(WinReleasePS(screen));
    EXPECT_FALSE(WinReleasePS(screen));
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HPS);
}

}  // namespace
