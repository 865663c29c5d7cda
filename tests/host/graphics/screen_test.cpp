// The simulated screen: the desktop layer, reads and writes through a screen presentation
// space, the painter hook and PNG snapshots.
#include <limits>

#include <gtest/gtest.h>

#include "host/event_log.h"
#include "host/graphics.h"
#include "host/graphics/png_file.h"
#include "host/graphics/screen.h"
#include "host/sim/desktop.h"
#include "host/sim/screen.h"
#include "tests/support/memory_bitmap.h"
#include "tests/support/temp_dir.h"

namespace {

using host::Image;
using testing_support::MemoryBitmap;

// Sets up a small simulated screen, changes it and compares single pels with the expected colours.
// Each test starts from the size and background set by the fixture, adds areas, images or a
// painter, and reads back either by a blit into a memory bitmap or directly with screenPixels.
// Coordinates start at the bottom-left corner, y grows upwards, and the right and top edges of a
// rectangle are exclusive. Direct writes last until desktopChanged() has the desktop painted
// again.
constexpr std::uint32_t kBackground = 0x203040;
constexpr std::uint32_t kForeign = 0xC0FFEE;
// Fills target bitmaps before a copy. It differs from both screen colours, so a pel the copy
// skipped can be recognised.
constexpr std::uint32_t kUntouched = 0xABCDEF;

class Screen : public ::testing::Test {
  protected:
    // The coordinates in the tests depend on this size: x 39 and y 29 are the last pels on the
    // screen.
    void SetUp() override {
        host::sim::setScreenSize(40, 30);
        host::sim::setDesktopBackground(kBackground);
    }
};

TEST_F(Screen, ReadSeesBackgroundAreasAndImagesInOrder) {
    host::sim::addDesktopArea({10, 5, 20, 15}, kForeign);
    Image picture = testing_support::numberedImage(4, 3);
    // The area covers x 10 to 19 and y 5 to 14, the picture x 18 to 21 and y 13 to 15, so they
    // share four pels.
    host::sim::addDesktopImage({18, 13}, picture);  // overlaps the area's top-right corner

    const HPS screen = WinGetPS(HWND_DESKTOP);
    MemoryBitmap copy(30, 20, kUntouched);
    POINTL pts[3] = {{0, 0}, {30, 20}, {0, 0}};
    ASSERT_EQ(GpiBitBlt(copy.hps(), screen, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    WinReleasePS(screen);

    const Image got = copy.pels();
    EXPECT_EQ(got.at(0, 0), kBackground);
    EXPECT_EQ(got.at(10, 5), kForeign);
    EXPECT_EQ(got.at(17, 14), kForeign);
    EXPECT_EQ(got.at(18, 13), picture.at(0, 0));  // the later image lies above the area
    // Screen (21, 15) less the picture's origin (18, 13) is its pel (3, 2), the last one.
    EXPECT_EQ(got.at(21, 15), picture.at(3, 2));
    EXPECT_EQ(got.at(20, 5), kBackground);  // the area's right edge is exclusive
}

TEST_F(Screen, ReadPastTheScreenEdgeLeavesThoseTargetPelsAlone) {
    const HPS screen = WinGetPS(HWND_DESKTOP);
    MemoryBitmap copy(10, 10, kUntouched);
    // The third point is the source origin, so target (x, y) reads screen (x + 35, y - 5). Only x
    // below 5 and y from 5 up land on the screen.
    POINTL pts[3] = {{0, 0}, {10, 10}, {35, -5}};  // 5 columns and 5 rows lie off screen
    ASSERT_EQ(GpiBitBlt(copy.hps(), screen, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    // Four points ask for a stretch. With no source pel on the screen it still returns GPI_OK and
    // changes nothing.
    POINTL stretch[4] = {{0, 0}, {10, 10}, {-100, -100}, {-95, -95}};  // all off screen
    ASSERT_EQ(GpiBitBlt(copy.hps(), screen, 4, stretch, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    WinReleasePS(screen);
    const Image got = copy.pels();
    int fromScreen = 0;
    for (LONG y = 0; y < 10; ++y)
        for (LONG x = 0; x < 10; ++x) {
            const bool onScreen = x < 5 && y >= 5;
            EXPECT_EQ(got.at(x, y), onScreen ? kBackground : kUntouched) << x << "," << y;
            fromScreen += onScreen;
        }
    // Guards the onScreen condition itself: 5 columns by 5 rows must have been expected from the
    // screen.
    EXPECT_EQ(fromScreen, 25);
}

TEST_F(Screen, AreasTooLargeToHoldAreCutToTheScreen) {
    constexpr LONG kLeast = std::numeric_limits<LONG>::min();
    constexpr LONG kMost = std::numeric_limits<LONG>::max();
    // The width of the first rectangle does not fit in a LONG, so plain subtraction of its edges
    // would overflow.
    const RECTL areas[] = {{kLeast, kLeast, kMost, kMost}, {-5, -5, kMost, 10}, {0, kLeast, 4, 4}};
    for (const RECTL& area : areas) {
        Image image = host::sim::screenPixels(area);
        EXPECT_LE(image.width, 40);
        EXPECT_LE(image.height, 30);
        EXPECT_EQ(image.pels.size(), static_cast<std::size_t>(image.width) * image.height);
    }
    // Off-screen pels of an area that fits still read as 0, in their place.
    Image edge = host::sim::screenPixels({-2, 0, 2, 1});
    // From -2 to 2 is 4 pels wide. Results 0 and 1 lie left of the screen, and result 3 is screen
    // x 1.
    ASSERT_EQ(edge.width, 4);
    EXPECT_EQ(edge.at(0, 0), 0u);
    EXPECT_EQ(edge.at(3, 0), kBackground);
}

TEST_F(Screen, WritesLandOnTheDesktopUntilItIsPaintedAgain) {
    const HPS screen = WinGetPS(HWND_DESKTOP);
    ASSERT_TRUE(GpiSetColor(screen, CLR_RED));
    POINTL from{0, 1}, to{39, 1};
    GpiMove(screen, &from);
    ASSERT_EQ(GpiLine(screen, &to), GPI_OK);
    MemoryBitmap patch(2, 2, 0x00FF00);
    // Only (38, 28) to (39, 29) of this 4 by 4 target is on the screen, which takes exactly the
    // four pels of the patch.
    POINTL pts[3] = {{38, 28}, {42, 32}, {0, 0}};  // hangs off the top-right corner
    ASSERT_EQ(GpiBitBlt(screen, patch.hps(), 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    POINTL corner{39, 29};
    EXPECT_EQ(GpiQueryPel(screen, &corner), 0x00FF00);
    WinReleasePS(screen);

    Image shown = host::sim::screenPixels({0, 0, 40, 30});
    EXPECT_EQ(shown.at(0, 1), 0xFF0000u);
    EXPECT_EQ(shown.at(39, 1), 0xFF0000u);
    EXPECT_EQ(shown.at(0, 2), kBackground);
    EXPECT_EQ(shown.at(38, 28), 0x00FF00u);

    host::screen::desktopChanged();
    // Reads the single pel (0, 1), which the line had turned red.
    EXPECT_EQ(host::sim::screenPixels({0, 1, 1, 2}).at(0, 0), kBackground);
}

TEST_F(Screen, InstalledPainterReplacesTheSimulatedDesktop) {
    host::screen::setDesktopPainter([](const host::gfx::PixelView& frame) {
        for (LONG y = 0; y < frame.height; ++y)
            for (LONG x = 0; x < frame.width; ++x)
                frame.row(y)[x] = x < 20 ? 0x111111 : 0x222222;
    });
    // Spans the painter's colour change: x 19 is the last pel of the first colour and x 20 the
    // first of the second.
    Image shown = host::sim::screenPixels({19, 0, 21, 1});
    EXPECT_EQ(shown.pels, (std::vector<std::uint32_t>{0x111111, 0x222222}));
    // An empty function removes the painter and brings the simulated desktop back.
    host::screen::setDesktopPainter({});
    EXPECT_EQ(host::sim::screenPixels({19, 0, 20, 1}).at(0, 0), kBackground);
}

TEST_F(Screen, SnapshotIsWrittenAsPngReadBackAndLogged) {
    testing_support::TempDir dir;
    host::sim::addDesktopArea({0, 0, 2, 1}, kForeign);  // bottom-left corner
    const std::string whole = dir.file("screen.png");
    const std::string part = dir.file("part.png");
    ASSERT_TRUE(host::sim::writeScreenPng(whole));
    ASSERT_TRUE(host::sim::writeScreenPng(part, {1, 0, 4, 2}));

    auto back = host::png::read(whole);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 40);
    EXPECT_EQ(back->height, 30);
    EXPECT_EQ(back->pels, host::sim::screenPixels({0, 0, 40, 30}).pels);
    auto piece = host::png::read(part);
    ASSERT_TRUE(piece);
    // The part is 3 by 2 pels, bottom row first. The area covers x 0 and 1 of that row, so only
    // the first pel, screen x 1, has its colour.
    EXPECT_EQ(piece->pels, (std::vector<std::uint32_t>{kForeign, kBackground, kBackground,
                                                       kBackground, kBackground, kBackground}));

    auto snaps = host::log::events("snapshot");
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[0].data["path"], whole);
    EXPECT_EQ(snaps[0].data["rect"], nlohmann::json({0, 0, 40, 30}));
    EXPECT_EQ(snaps[1].data["rect"], nlohmann::json({1, 0, 4, 2}));

    // A write that fails returns false and logs no event, so the count stays at two.
    EXPECT_FALSE(host::sim::writeScreenPng(dir.file("missing/dir/x.png")));
    EXPECT_EQ(host::log::events("snapshot").size(), 2u);
    EXPECT_FALSE(host::png::read(dir.file("screen-missing.png")));
}

}  // namespace
