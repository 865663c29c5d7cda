// Colours, the current position and one-pel lines.
#include <gtest/gtest.h>

#include "host/graphics.h"
#include "host/win/last_error.h"
#include "host/window.h"
#include "tests/support/memory_bitmap.h"

namespace {

using host::Image;
using testing_support::MemoryBitmap;

// Draws on small memory bitmaps through a presentation space and compares the resulting pels. The
// space carries two pieces of state between calls: GpiSetColor sets the colour for later lines,
// and GpiMove sets the start that GpiLine uses and then moves to its own end. The order of calls
// therefore decides the picture, and where lines meet the later one wins.
constexpr std::uint32_t kDarkGray = 0x808080;
constexpr std::uint32_t kPaleGray = 0xCCCCCC;
constexpr std::uint32_t kBlank = 0x123456;

TEST(Drawing, LensFrameCoversTheBorderAndNothingElse) {
    MemoryBitmap bm(5, 4, kBlank);
    const HPS hps = bm.hps();
    // Line ends are inclusive, so the far corner of a 5 by 4 bitmap is (4, 3), unlike the
    // exclusive corners of GpiBitBlt.
    POINTL a{0, 0}, b{4, 0}, c{4, 3}, d{0, 3};
    ASSERT_TRUE(GpiSetColor(hps, CLR_DARKGRAY));
    ASSERT_TRUE(GpiMove(hps, &a));
    ASSERT_EQ(GpiLine(hps, &b), GPI_OK);
    ASSERT_EQ(GpiLine(hps, &c), GPI_OK);
    ASSERT_TRUE(GpiSetColor(hps, CLR_PALEGRAY));
    ASSERT_EQ(GpiLine(hps, &d), GPI_OK);
    ASSERT_EQ(GpiLine(hps, &a), GPI_OK);

    const Image got = bm.pels();
    // The pale top and left edges go over the dark corners they end on (C, A).
    for (LONG x = 1; x < 4; ++x)
        EXPECT_EQ(got.at(x, 0), kDarkGray) << x;
    for (LONG y = 1; y < 3; ++y)
        EXPECT_EQ(got.at(4, y), kDarkGray) << y;
    // The corner at b belongs to the two dark lines alone, so it stays dark.
    EXPECT_EQ(got.at(4, 0), kDarkGray);
    for (LONG x = 0; x <= 4; ++x)
        EXPECT_EQ(got.at(x, 3), kPaleGray) << x;
    for (LONG y = 0; y <= 3; ++y)
        EXPECT_EQ(got.at(0, y), kPaleGray) << y;
    for (LONG y = 1; y < 3; ++y)
        for (LONG x = 1; x < 4; ++x)
            EXPECT_EQ(got.at(x, y), kBlank) << x << "," << y;
    EXPECT_EQ(GpiQueryPel(hps, &b), static_cast<LONG>(kDarkGray));
}

TEST(Drawing, LinesAreClippedToTheSurface) {
    struct Case {
        const char* rule;
        POINTL from, to;
        std::vector<POINTL> drawn;
    };
    // On the shallow slope, x = 1 falls at y = 0.5 and the expected pel is the upper one. A line
    // wholly outside draws nothing yet still returns GPI_OK, and a line of no length draws its one
    // pel.
    const Case cases[] = {
        {"diagonal entering at the corner", {-2, -2}, {1, 1}, {{0, 0}, {1, 1}}},
        {"horizontal through both sides", {-100, 2}, {100, 2}, {{0, 2}, {1, 2}, {2, 2}}},
        {"vertical drawn downward", {1, 5}, {1, -5}, {{1, 0}, {1, 1}, {1, 2}}},
        {"shallow slope", {0, 0}, {2, 1}, {{0, 0}, {1, 1}, {2, 1}}},
        {"outside altogether", {-5, 0}, {-1, 2}, {}},
        {"single point", {2, 0}, {2, 0}, {{2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        MemoryBitmap bm(3, 3, 0);
        ASSERT_TRUE(GpiSetColor(bm.hps(), CLR_WHITE));
        POINTL from = c.from, to = c.to;
        GpiMove(bm.hps(), &from);
        ASSERT_EQ(GpiLine(bm.hps(), &to), GPI_OK);
        Image expected(3, 3, 0);
        for (POINTL p : c.drawn)
            expected.at(p.x, p.y) = 0xFFFFFF;
        EXPECT_EQ(bm.pels().pels, expected.pels);
    }
}

// Both ends of a line are drawn. The middle pel is first red as the end of one line, then blue as
// the start of the next.
TEST(Drawing, LineContinuesFromWhereTheLastEnded) {
    MemoryBitmap bm(3, 1, 0);
    POINTL start{0, 0}, mid{1, 0}, end{2, 0};
    GpiSetColor(bm.hps(), CLR_RED);
    GpiMove(bm.hps(), &start);
    GpiLine(bm.hps(), &mid);
    GpiSetColor(bm.hps(), CLR_BLUE);
    GpiLine(bm.hps(), &end);
    EXPECT_EQ(bm.pels().pels, (std::vector<std::uint32_t>{0xFF0000, 0x0000FF, 0x0000FF}));
}

TEST(Drawing, UnknownColourAndSpaceAreRefused) {
    MemoryBitmap bm(1, 1, 0);
    EXPECT_FALSE(GpiSetColor(bm.hps(), 16));
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_COLOR);
    EXPECT_FALSE(GpiSetColor(bm.hps(), -3));
    POINTL p{0, 0};
    EXPECT_FALSE(GpiMove(0x0E00FFFF, &p));
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HPS);
    EXPECT_EQ(GpiLine(0x0E00FFFF, &p), GPI_ERROR);
    EXPECT_EQ(GpiLine(bm.hps(), nullptr), GPI_ERROR);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_PARAMETER);
    // One column past a surface that is one pel wide: the query answers CLR_NOINDEX instead of a
    // colour.
    POINTL outside{1, 0};
    EXPECT_EQ(GpiQueryPel(bm.hps(), &outside), CLR_NOINDEX);
}

}  // namespace
