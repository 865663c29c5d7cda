// Painting our own windows and seeing them on the screen: backing stores, z-order,
// visibility, validation and the refusals of the paint calls.
#include <gtest/gtest.h>

#include "host/graphics.h"
#include "host/sim/desktop.h"
#include "host/sim/screen.h"
#include "host/win/window_internal.h"
#include "host/window.h"
#include "tests/host/win/window_test_util.h"
#include "tests/support/memory_bitmap.h"

namespace {

using host::Image;
using testing_support::MemoryBitmap;

constexpr std::uint32_t kBackground = 0x102030;
constexpr std::uint32_t kForeign = 0xC0FFEE;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kDarkGray = 0x808080;

class PaintedWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        host::sim::setScreenSize(100, 80);
        host::sim::setDesktopBackground(kBackground);
        host::sim::addDesktopArea({10, 10, 60, 50}, kForeign);
    }

    // A bare top-level frame of ours, shown at (x, y) with the given size.
    HWND shownWindow(LONG x, LONG y, LONG cx, LONG cy) {
        ULONG flags = 0;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
        EXPECT_NE(frame, 0u);
        EXPECT_TRUE(WinSetWindowPos(frame, HWND_TOP, x, y, cx, cy,
                                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ZORDER));
        return frame;
    }

    // Fills the window with one colour and draws its bottom row dark grey.
    void paint(HWND frame, LONG colour) {
        RECTL update{};
        const HPS hps = WinBeginPaint(frame, 0, &update);
        ASSERT_NE(hps, 0u);
        POINTL fill[3] = {{0, 0}, {update.xRight, update.yTop}, {0, 0}};
        ASSERT_TRUE(GpiSetColor(hps, colour));
        ASSERT_EQ(GpiBitBlt(hps, 0, 3, fill, ROP_PATCOPY, BBO_IGNORE), GPI_OK);
        POINTL a{0, 0}, b{update.xRight - 1, 0};
        GpiSetColor(hps, CLR_DARKGRAY);
        GpiMove(hps, &a);
        GpiLine(hps, &b);
        ASSERT_TRUE(WinEndPaint(hps));
    }

    // The whole screen as a copy through a screen presentation space sees it.
    Image screenCopy() {
        const HPS screen = WinGetPS(HWND_DESKTOP);
        MemoryBitmap copy(100, 80, 0);
        POINTL pts[3] = {{0, 0}, {100, 80}, {0, 0}};
        EXPECT_EQ(GpiBitBlt(copy.hps(), screen, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
        WinReleasePS(screen);
        return copy.pels();
    }

    wintest::ThreadQueue queue;
};

TEST_F(PaintedWindows, ScreenCopySeesOurPaintedWindowOverTheForeignFill) {
    const HWND lens = shownWindow(50, 20, 20, 10);  // half over the foreign area
    paint(lens, CLR_RED);

    Image shown = screenCopy();
    EXPECT_EQ(shown.at(5, 5), kBackground);
    EXPECT_EQ(shown.at(15, 15), kForeign);
    EXPECT_EQ(shown.at(49, 25), kForeign);
    EXPECT_EQ(shown.at(50, 20), kDarkGray);
    EXPECT_EQ(shown.at(55, 25), kRed);  // over the foreign area
    EXPECT_EQ(shown.at(65, 25), kRed);  // over the background
    EXPECT_EQ(shown.at(69, 29), kRed);
    EXPECT_EQ(shown.at(70, 25), kBackground);
    EXPECT_EQ(shown.at(55, 30), kForeign);

    // A stretched read of the screen goes through the same composition.
    const HPS screen = WinGetPS(HWND_DESKTOP);
    MemoryBitmap zoom(4, 2, 0);
    POINTL pts[4] = {{0, 0}, {4, 2}, {49, 25}, {51, 26}};  // foreign | red, doubled
    ASSERT_EQ(GpiBitBlt(zoom.hps(), screen, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    WinReleasePS(screen);
    EXPECT_EQ(zoom.pels().pels, (std::vector<std::uint32_t>{kForeign, kForeign, kRed, kRed,
                                                            kForeign, kForeign, kRed, kRed}));

    WinShowWindow(lens, FALSE);
    EXPECT_EQ(screenCopy().at(55, 25), kForeign);
    WinShowWindow(lens, TRUE);
    EXPECT_EQ(screenCopy().at(55, 25), kRed);  // the backing store kept its pels
}

TEST_F(PaintedWindows, HigherWindowCoversLowerAndMovingItUpChangesThat) {
    const HWND first = shownWindow(20, 20, 20, 20);
    const HWND second = shownWindow(30, 30, 20, 20);  // created later: on top
    paint(first, CLR_RED);
    paint(second, CLR_BLUE);
    EXPECT_EQ(screenCopy().at(35, 35), kBlue);
    EXPECT_EQ(screenCopy().at(25, 25), kRed);

    WinSetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    EXPECT_EQ(screenCopy().at(35, 35), kRed);
    EXPECT_EQ(screenCopy().at(45, 45), kBlue);

    // A move carries the painted pels along; a window that never painted shows white.
    WinSetWindowPos(first, HWND_TOP, 70, 60, 0, 0, SWP_MOVE);
    EXPECT_EQ(screenCopy().at(75, 65), kRed);
    EXPECT_EQ(screenCopy().at(35, 35), kBlue);
    const HWND blank = shownWindow(0, 0, 5, 5);
    EXPECT_EQ(screenCopy().at(2, 2), 0xFFFFFFu);
    WinDestroyWindow(blank);
    EXPECT_EQ(screenCopy().at(2, 2), kBackground);
}

TEST_F(PaintedWindows, BeginPaintValidatesAndHandsTheWholeWindow) {
    const HWND w = shownWindow(10, 10, 30, 20);
    WinInvalidateRect(w, nullptr, TRUE);
    ASSERT_TRUE(host::win::isInvalid(w));
    RECTL update{-1, -1, -1, -1};
    const HPS hps = WinBeginPaint(w, 0, &update);
    ASSERT_NE(hps, 0u);
    EXPECT_FALSE(host::win::isInvalid(w));
    EXPECT_EQ(update.xLeft, 0);
    EXPECT_EQ(update.yBottom, 0);
    EXPECT_EQ(update.xRight, 30);
    EXPECT_EQ(update.yTop, 20);
    // Paint spaces end with WinEndPaint only, screen spaces with WinReleasePS only.
    EXPECT_FALSE(WinReleasePS(hps));
    EXPECT_TRUE(WinEndPaint(hps));
    EXPECT_FALSE(WinEndPaint(hps));
    const HPS screen = WinGetPS(HWND_DESKTOP);
    EXPECT_FALSE(WinEndPaint(screen));
    EXPECT_TRUE(WinReleasePS(screen));
}

TEST_F(PaintedWindows, PaintCallsRefuseWindowsThatAreNotOurs) {
    const HWND w = shownWindow(0, 0, 10, 10);
    EXPECT_EQ(WinBeginPaint(w, 0x0E00FFFF, nullptr), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_PARAMETER);
    EXPECT_EQ(WinBeginPaint(HWND_DESKTOP, 0, nullptr), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HWND);
    EXPECT_EQ(WinGetPS(0x00012345), 0u);  // a foreign handle
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HWND);

    // A space still open when its window goes is ended with it.
    const HPS open = WinGetPS(w);
    ASSERT_NE(open, 0u);
    ASSERT_TRUE(WinDestroyWindow(w));
    POINTL p{1, 1};
    EXPECT_EQ(GpiLine(open, &p), GPI_ERROR);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HPS);
    EXPECT_EQ(WinBeginPaint(w, 0, nullptr), 0u);
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HWND);
}

}  // namespace
