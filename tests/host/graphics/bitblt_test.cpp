// GpiBitBlt between memory presentation spaces: stretches pel for pel, clipping at every edge
// of both surfaces, raster operations and refusals.
#include <vector>

#include <gtest/gtest.h>

#include "host/graphics.h"
#include "host/win/last_error.h"
#include "host/window.h"
#include "tests/support/memory_bitmap.h"

namespace {

using host::Image;
using testing_support::MemoryBitmap;
using testing_support::numberedImage;

// Checks GpiBitBlt by filling small bitmaps with known pels, making one call and comparing the
// target's pels with a hand-written row, a small model or a formula. Three points ask for a plain
// copy and four for a stretch; the target's corners come first, then the source's, and the upper
// corner is exclusive. Most targets start out as kUntouched, so a pel that still holds it was
// skipped, which works as long as no source pel has that value. The refusals read the reason back
// through WinGetLastError straight after the failed call.
constexpr std::uint32_t kUntouched = 0x00ABCDEF;

// One stretch of an sw by sh source onto tw by th. The two index lists must have tw and th
// entries, since the test looks up one for each target column and row.
struct StretchCase {
    const char* rule;
    LONG sw, sh, tw, th;
    std::vector<LONG> columns;  // the source column each target column shows
    std::vector<LONG> rows;
};

// Two rules share this table. A whole factor of two or more, exact or with one pel over, gives
// source column x / factor: 2 onto 7 ends in 6 / 3 = 2, one past the rectangle. The other cases
// take (2x + 1) * sw / (2 * tw), rounded down: 3 onto 5 gives 3/10, 9/10, 15/10, 21/10, 27/10, so
// 0, 0, 1, 2, 2. Factor 1 with one pel over, 3 onto 4, goes by centres too.
TEST(BitBlt, StretchRepeatsByAWholeFactorElsePicksThePelUnderEachTargetPelsCentre) {
    const StretchCase cases[] = {
        {"2x", 3, 2, 6, 4, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 1}},
        {"3x", 2, 2, 6, 6, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}},
        {"3x and one pel over, 2x and one pel over",
         2,
         2,
         7,
         5,
         {0, 0, 0, 1, 1, 1, 2},
         {0, 0, 1, 1, 2}},
        {"3 onto 5 and 3 onto 4", 3, 3, 5, 4, {0, 0, 1, 2, 2}, {0, 1, 1, 2}},
        {"5 onto 14: whole factor 2 with four pels over",
         5,
         1,
         14,
         1,
         {0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 4},
         {0}},
        {"shrinking 5 onto 2 and 4 onto 3", 5, 4, 2, 3, {1, 3}, {0, 2, 3}},
    };
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // One pel more of source on each axis than the rectangle, for the pels past its edge.
        MemoryBitmap source(numberedImage(c.sw + 1, c.sh + 1));
        MemoryBitmap target(c.tw, c.th, kUntouched);
        // The source rectangle stays sw by sh although the bitmap is one pel larger on both axes,
        // so index sw or sh can be read from the surface without belonging to the rectangle.
        POINTL pts[4] = {{0, 0}, {c.tw, c.th}, {0, 0}, {c.sw, c.sh}};
        ASSERT_EQ(GpiBitBlt(target.hps(), source.hps(), 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
        const Image got = target.pels();
        const Image src = numberedImage(c.sw + 1, c.sh + 1);
        for (LONG y = 0; y < c.th; ++y)
            for (LONG x = 0; x < c.tw; ++x)
                EXPECT_EQ(got.at(x, y), src.at(c.columns[x], c.rows[y])) << x << "," << y;
    }
}

// Ties the stretch to the i / 3 mapping. Rounding by centres would spread 33 pels over 100 columns
// unevenly, and the column shown would drift away from i / 3.
TEST(BitBlt, ThreeTimesLensShowsColumnIOverThreeAtEveryColumn) {
    // 100 / 3 leaves a 33-pel source: each source pel fills three columns, so a click at
    // column i, mapped back by i / 3, reaches the pel shown there; the hundredth column shows
    // the pel past the source's edge, or is left alone where the surface ends.
    for (LONG surface : {34, 33}) {
        SCOPED_TRACE(testing::Message() << "source surface " << surface << " wide");
        MemoryBitmap source(numberedImage(surface, 1));
        MemoryBitmap target(100, 1, kUntouched);
        // 100 is 3 * 33 + 1, the case of a whole factor with one pel over.
        POINTL pts[4] = {{0, 0}, {100, 1}, {0, 0}, {33, 1}};
        ASSERT_EQ(GpiBitBlt(target.hps(), source.hps(), 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
        const Image got = target.pels();
        const Image src = numberedImage(surface, 1);
        // Column 98 shows pel 32 on both surfaces. Column 99 asks for pel 33, which exists when
        // the surface is 34 wide; at 33 wide the target must keep its old value.
        for (LONG tx = 0; tx < 100; ++tx)
            EXPECT_EQ(got.at(tx, 0), tx / 3 < surface ? src.at(tx / 3, 0) : kUntouched) << tx;
    }
}

// Clipping must not change the scale: the factor comes from the full rectangles, and pels that
// fall off either surface are then left out. Fitting the rectangles to the surfaces first would
// stretch the remainder differently.
TEST(BitBlt, StretchLeavesPelsWhoseSourceIsOffTheSurfaceAlone) {
    const Image src = numberedImage(2, 1);
    struct Case {
        const char* rule;
        RECTL target;
        RECTL source;
        std::vector<std::uint32_t> row;  // target row 0 afterwards
    };
    const std::uint32_t u = kUntouched;
    // Each case doubles three source columns onto six. With the target at -2 to 4, columns -2 and
    // -1 would show pel 0 and are lost, 0 and 1 show pel 1, 2 and 3 ask for the absent pel 2, and
    // 4 and 5 lie outside the rectangle.
    const Case cases[] = {
        {"source hangs off the left",
         {0, 0, 6, 1},
         {-1, 0, 2, 1},
         {u, u, src.at(0, 0), src.at(0, 0), src.at(1, 0), src.at(1, 0)}},
        {"source hangs off the right",
         {0, 0, 6, 1},
         {1, 0, 4, 1},
         {src.at(1, 0), src.at(1, 0), u, u, u, u}},
        {"target hangs off the right",
         {2, 0, 8, 1},
         {-1, 0, 2, 1},
         {u, u, u, u, src.at(0, 0), src.at(0, 0)}},
        {"target hangs off the left",
         {-2, 0, 4, 1},
         {0, 0, 3, 1},
         {src.at(1, 0), src.at(1, 0), u, u, u, u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        MemoryBitmap source(src);
        MemoryBitmap target(6, 1, kUntouched);
        // yBottom goes with xLeft because the first point of a pair is the lower left corner, and
        // row 0 is the bottom row.
        POINTL pts[4] = {{c.target.xLeft, c.target.yBottom},
                         {c.target.xRight, c.target.yTop},
                         {c.source.xLeft, c.source.yBottom},
                         {c.source.xRight, c.source.yTop}};
        ASSERT_EQ(GpiBitBlt(target.hps(), source.hps(), 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
        EXPECT_EQ(target.pels().pels, c.row);
    }
}

// What a clipped copy must leave: every target pel inside the target rectangle and the
// surface whose source pel lies on the source surface takes it; all else stays.
Image expectedCopy(const Image& before, const RECTL& r, const Image& src, POINTL from) {
    Image out = before;
    for (LONG y = 0; y < out.height; ++y)
        for (LONG x = 0; x < out.width; ++x) {
            // The offset inside the target rectangle is carried over to the source. With xLeft -1
            // and from.x 0, target column 0 takes source column 1, so cutting off the left edge
            // must also advance the source.
            const LONG sx = x - r.xLeft + from.x;
            const LONG sy = y - r.yBottom + from.y;
            if (x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop && sx >= 0 &&
                sy >= 0 && sx < src.width && sy < src.height)
                out.at(x, y) = src.at(sx, sy);
        }
    return out;
}

// The model gives the expected pels, and the literal count in each case guards against the model
// and the call being wrong in the same way.
TEST(BitBlt, CopyIsClippedAtEveryEdgeOfBothSurfaces) {
    struct Case {
        const char* rule;
        RECTL target;
        POINTL from;
        int changed;  // how many pels the copy writes
    };
    // In the case past every edge, both origins are -1, so the offsets cancel and all 16 pels are
    // copied in place. With the source starting at y = -2, rows 0 and 1 have no source and row 2
    // alone takes row 0.
    const Case cases[] = {
        {"inside both", {1, 1, 3, 3}, {0, 0}, 4},
        {"target past the left edge", {-1, 0, 2, 2}, {0, 0}, 4},
        {"target past the right edge", {3, 0, 6, 2}, {0, 0}, 2},
        {"target past the bottom edge", {0, -2, 2, 1}, {0, 0}, 2},
        {"target past the top edge", {0, 3, 2, 6}, {0, 0}, 2},
        {"source past the left edge", {0, 0, 3, 1}, {-1, 0}, 2},
        {"source past the right edge", {0, 0, 3, 1}, {2, 0}, 2},
        {"source past the bottom edge", {0, 0, 1, 3}, {0, -2}, 1},
        {"source past the top edge", {0, 0, 1, 3}, {0, 2}, 2},
        {"past every edge of both", {-1, -1, 5, 5}, {-1, -1}, 16},
        {"target off the surface", {4, 4, 6, 6}, {0, 0}, 0},
        {"source off the surface", {0, 0, 2, 2}, {10, -10}, 0},
        {"empty target rectangle", {2, 2, 2, 4}, {0, 0}, 0},
    };
    const Image src = numberedImage(4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        MemoryBitmap source(src);
        MemoryBitmap target(4, 4, kUntouched);
        // A plain copy gives just the lower left source corner; the size is that of the target
        // rectangle.
        POINTL pts[3] = {
            {c.target.xLeft, c.target.yBottom}, {c.target.xRight, c.target.yTop}, c.from};
        ASSERT_EQ(GpiBitBlt(target.hps(), source.hps(), 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
        const Image got = target.pels();
        EXPECT_EQ(got.pels, expectedCopy(Image(4, 4, kUntouched), c.target, src, c.from).pels);
        int changed = 0;
        for (std::uint32_t p : got.pels)
            changed += p != kUntouched;
        EXPECT_EQ(changed, c.changed);
    }
}

// The two overlapping calls catch opposite mistakes. Copying in place from left to right would
// turn the first into 1, 1, 1, 1; working from right to left would turn the second into 3, 3, 3,
// 3.
TEST(BitBlt, CopyWithinOneBitmapReadsTheSourceBeforeWriting) {
    Image row(4, 1);
    row.pels = {1, 2, 3, 4};
    MemoryBitmap bm(row);
    POINTL right[3] = {{1, 0}, {4, 1}, {0, 0}};
    ASSERT_EQ(GpiBitBlt(bm.hps(), bm.hps(), 3, right, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    EXPECT_EQ(bm.pels().pels, (std::vector<std::uint32_t>{1, 1, 2, 3}));
    // Starts from the row the first copy left, 1, 1, 2, 3, and doubles its last two pels.
    POINTL doubled[4] = {{0, 0}, {4, 1}, {2, 0}, {4, 1}};
    ASSERT_EQ(GpiBitBlt(bm.hps(), bm.hps(), 4, doubled, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    EXPECT_EQ(bm.pels().pels, (std::vector<std::uint32_t>{2, 2, 3, 3}));
}

TEST(BitBlt, RasterOperationsCombinePatternSourceAndTarget) {
    const std::uint32_t P = 0x0000FF;  // CLR_BLUE
    const std::uint32_t S = 0xCC33AA;
    const std::uint32_t D = 0xF0F00F;
    // Complements also set the top eight bits, so the expectations are masked to the 24 colour
    // bits.
    const std::uint32_t M = 0xFFFFFF;
    struct Case {
        const char* name;
        LONG rop;
        std::uint32_t expected;
    };
    // 0xB8 takes the target where a source bit is set and the pattern where it is clear, which
    // here gives 0xC0305F.
    const Case cases[] = {
        {"SRCCOPY", ROP_SRCCOPY, S},
        {"SRCPAINT", ROP_SRCPAINT, S | D},
        {"SRCAND", ROP_SRCAND, S & D},
        {"SRCINVERT", ROP_SRCINVERT, S ^ D},
        {"SRCERASE", ROP_SRCERASE, S & ~D & M},
        {"NOTSRCCOPY", ROP_NOTSRCCOPY, ~S & M},
        {"NOTSRCERASE", ROP_NOTSRCERASE, ~(S | D) & M},
        {"MERGECOPY", ROP_MERGECOPY, P & S},
        {"MERGEPAINT", ROP_MERGEPAINT, (~S | D) & M},
        {"PATCOPY", ROP_PATCOPY, P},
        {"PATPAINT", ROP_PATPAINT, (P | ~S | D) & M},
        {"PATINVERT", ROP_PATINVERT, P ^ D},
        {"DSTINVERT", ROP_DSTINVERT, ~D & M},
        {"ZERO", ROP_ZERO, 0},
        {"ONE", ROP_ONE, M},
        {"0xB8, through the general path", 0xB8, P ^ (S & (D ^ P))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryBitmap source(1, 1, S);
        for (LONG count : {3, 4}) {  // plain copy and a 1-onto-2 stretch
            // A new target for each count, because many operations read the old target pel and a
            // result left in place would feed the next call.
            MemoryBitmap target(2, 1, D);
            // The pattern operand comes from the target space's current colour, so P has to match
            // CLR_BLUE.
            ASSERT_TRUE(GpiSetColor(target.hps(), CLR_BLUE));
            POINTL pts[4] = {{0, 0}, {count == 3 ? 1 : 2, 1}, {0, 0}, {1, 1}};
            ASSERT_EQ(GpiBitBlt(target.hps(), source.hps(), count, pts, c.rop, BBO_IGNORE), GPI_OK);
            const Image got = target.pels();
            EXPECT_EQ(got.at(0, 0), c.expected) << count;
            // The plain copy is one pel wide and must leave the second pel at D.
            EXPECT_EQ(got.at(1, 0), count == 3 ? D : c.expected) << count;
        }
    }
}

TEST(BitBlt, RefusesWhatItCannotDo) {
    MemoryBitmap a(4, 4, 0);
    MemoryBitmap b(4, 4, 0);
    POINTL pts[4] = {{0, 0}, {2, 2}, {0, 0}, {1, 1}};
    POINTL inverted[3] = {{2, 2}, {0, 0}, {0, 0}};
    // The corner is the largest signed 32-bit value, so adding the rectangle's width of 2 would
    // overflow; the call has to refuse it before doing such sums.
    POINTL far[3] = {{0, 0}, {2, 2}, {0x7FFFFFFF, 0}};
    struct Case {
        const char* rule;
        HPS target;
        HPS source;
        LONG count;
        PPOINTL points;
        LONG rop;
        ULONG options;
        ERRORID error;
    };
    const Case cases[] = {
        {"two points", a.hps(), b.hps(), 2, pts, ROP_SRCCOPY, BBO_IGNORE, WINERR_INVALID_PARAMETER},
        {"no points", a.hps(), b.hps(), 3, nullptr, ROP_SRCCOPY, BBO_IGNORE,
         WINERR_INVALID_PARAMETER},
        {"raster operation beyond 255", a.hps(), b.hps(), 3, pts, 0x100, BBO_IGNORE,
         WINERR_INVALID_PARAMETER},
        {"mirrored target", a.hps(), b.hps(), 3, inverted, ROP_SRCCOPY, BBO_IGNORE,
         WINERR_INVALID_PARAMETER},
        {"stretch that combines pels", a.hps(), b.hps(), 4, pts, ROP_SRCCOPY, BBO_OR,
         WINERR_INVALID_PARAMETER},
        {"source corner beyond the coordinate range", a.hps(), b.hps(), 3, far, ROP_SRCCOPY,
         BBO_IGNORE, WINERR_PARAMETER_OUT_OF_RANGE},
        {"unknown target", 0x0E00FFFF, b.hps(), 3, pts, ROP_SRCCOPY, BBO_IGNORE,
         WINERR_INVALID_HPS},
        {"no source for a copy", a.hps(), 0, 3, pts, ROP_SRCCOPY, BBO_IGNORE, WINERR_INVALID_HPS},
    };
    for (const Case& c : cases) {
        // Cleared first, so that a code left by the previous case cannot pass for this one's.
        host::setLastError(0);
        EXPECT_EQ(GpiBitBlt(c.target, c.source, c.count, c.points, c.rop, c.options), GPI_ERROR)
            << c.rule;
        EXPECT_EQ(WinGetLastError(0), c.error) << c.rule;
    }
    // An operation that never reads the source needs none.
    EXPECT_EQ(GpiBitBlt(a.hps(), 0, 3, pts, ROP_DSTINVERT, BBO_IGNORE), GPI_OK);
    // The rectangle ends before 2, so (1, 1) is inverted from 0 while (2, 2) keeps its 0.
    EXPECT_EQ(a.pels().at(1, 1), 0xFFFFFFu);
    EXPECT_EQ(a.pels().at(2, 2), 0u);
}

// A memory space is valid as a handle before a bitmap is selected into it, so the error differs
// from the one for an unknown handle, whether the space is target or source.
TEST(BitBlt, SpaceWithoutBitmapHasNothingToDrawOn) {
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    HPS empty = GpiCreatePS(0, hdc, nullptr, PU_PELS | GPIA_ASSOC);
    MemoryBitmap b(2, 2, 0);
    POINTL pts[3] = {{0, 0}, {2, 2}, {0, 0}};
    EXPECT_EQ(GpiBitBlt(empty, b.hps(), 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_ERROR);
    EXPECT_EQ(WinGetLastError(0), WINERR_BITMAP_NOT_SELECTED);
    EXPECT_EQ(GpiBitBlt(b.hps(), empty, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_ERROR);
    EXPECT_EQ(WinGetLastError(0), WINERR_BITMAP_NOT_SELECTED);
    // The space is associated with the device context, so it goes first.
    GpiDestroyPS(empty);
    DevCloseDC(hdc);
}

}  // namespace
