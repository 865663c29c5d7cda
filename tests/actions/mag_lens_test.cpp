// The lens's picture, pel by pel, on a patterned screen: both magnifications, both sizes,
// both arrangements, after moves that overlap the old place in every way and one that does not.
#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/kernel.h"
#include "host/kernel/clock_test_api.h"

#include "tests/actions/mag_fixture.h"

namespace {

using host::Image;
using magfix::MagTest;
using magfix::pattern;

constexpr std::uint32_t kDarkGray = 0x808080;
constexpr std::uint32_t kPaleGray = 0xCCCCCC;

// The source of a lens side x side at a magnification: its width and its offset inside the
// lens, worked out by hand.
struct Source {
    LONG side;
    LONG factor;
    LONG width;
    LONG offset;
};
constexpr Source kSources[] = {
    {100, 2, 50, 25},
    {100, 3, 33, 34},
    {200, 2, 100, 50},
    {200, 3, 66, 67},
};

// What a lens with its lower-left corner at (x, y) must show: lens pel (i, j) shows the
// source pel (i / factor, j / factor), the very pel a click there reaches, in a frame dark on the
// bottom and right, pale on the top and left (the pale lines are drawn last, so they own the two
// corners they share).
Image expectedLens(const Source& s, LONG x, LONG y, bool above) {
    const LONG sx = x + s.offset;
    const LONG sy = above ? y + s.side : y + s.offset;
    Image want(s.side, s.side);
    for (LONG j = 0; j < s.side; ++j)
        for (LONG i = 0; i < s.side; ++i)
            want.at(i, j) = pattern(sx + i / s.factor, sy + j / s.factor);
    const LONG last = s.side - 1;
    for (LONG k = 0; k < s.side; ++k) {
        want.at(k, 0) = kDarkGray;
        want.at(last, k) = kDarkGray;
    }
    for (LONG k = 0; k < s.side; ++k) {
        want.at(k, last) = kPaleGray;
        want.at(0, k) = kPaleGray;
    }
    return want;
}

Image desktopAt(LONG x, LONG y, LONG side) {
    Image want(side, side);
    for (LONG j = 0; j < side; ++j)
        for (LONG i = 0; i < side; ++i)
            want.at(i, j) = pattern(x + i, y + j);
    return want;
}

// Empty when the images agree, else how many pels differ and the first of them.
std::string difference(const Image& got, const Image& want) {
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height);
    int count = 0;
    std::ostringstream first;
    for (LONG j = 0; j < want.height; ++j)
        for (LONG i = 0; i < want.width; ++i)
            if (got.at(i, j) != want.at(i, j) && count++ == 0)
                first << std::hex << " first at (" << std::dec << i << "," << j << "): 0x"
                      << std::hex << got.at(i, j) << " instead of 0x" << want.at(i, j);
    return count == 0 ? std::string() : std::to_string(count) + " pels differ," + first.str();
}

TEST_F(MagTest, LensShowsTheEnlargedCentreOrBandAfterEveryKindOfMove) {
    struct Move {
        const char* rule;
        POINTL from;
        POINTL to;
    };
    const Move moves[] = {
        {"new place overlaps the old", {100, 100}, {150, 130}},
        {"new place apart from the old", {100, 100}, {380, 150}},
        // Only a strip of the new place lies outside the old one.
        {"along a row to the right", {100, 100}, {104, 100}},
        {"along a row to the left", {100, 100}, {93, 100}},
        {"up a column", {100, 100}, {100, 101}},
        {"down a column", {100, 100}, {100, 60}},
        {"to the place it stands", {100, 100}, {100, 100}},
    };
    for (ULONG above : {0u, 1u})
        for (const Source& s : kSources)
            for (const Move& m : moves) {
                SCOPED_TRACE(testing::Message() << "MagAbove " << above << ", " << s.side << " at "
                                                << s.factor << "x, " << m.rule);
                start(above);
                if (s.factor == 3)
                    command(CMD_BUTTON1_CLICK);
                if (s.side == 200)
                    command(CMD_BUTTON2_CLICK);
                moveLens(m.from.x, m.from.y);
                moveLens(m.to.x, m.to.y);

                const SWP at = lensPos();
                EXPECT_EQ(at.x, m.to.x);
                EXPECT_EQ(at.y, m.to.y);
                EXPECT_EQ(difference(lensOnScreen(), expectedLens(s, m.to.x, m.to.y, above)), "");
                if (above == 0) {
                    // The repaired copy is the true desktop, never the lens that stood there.
                    auto kept = host::sim::bitmapPixels(mag->background.hbm);
                    ASSERT_TRUE(kept.has_value());
                    EXPECT_EQ(difference(*kept, desktopAt(m.to.x, m.to.y, s.side)), "");
                }
                mag.reset();
            }
}

TEST_F(MagTest, MotionBacklogMovesOnceToTheNewestPositionAndPausesAfterIt) {
    start(0);
    sleeps.clear();
    for (LONG x : {10, 20, 30})
        mag->postMsg(UM_DEVICE_MOTION, 0, MPFROM2SHORT(x, x + 5));
    LiteWindow::drainMessages();
    EXPECT_EQ(lensPos().x, 30);
    EXPECT_EQ(lensPos().y, 35);
    EXPECT_EQ(mag->capturePos.x, 30);
    EXPECT_EQ(mag->capturePos.y, 35);
    // One move, its pause to the end of its frame (16 2/3 ms), and no hiding capture.
    EXPECT_EQ(sleeps, std::vector<ULONG>{17});
}

// In these two the pauses take no host time, as when the thread is woken in the middle of a
// frame by something else: positions then come within the frame of the last move.
TEST_F(MagTest, PositionsMoveTheLensAtMostOnceAFrame) {
    start(0);
    host::clock::setSkippedSleepLength([](ULONG) { return 0; });
    auto soFar = [&](LONG x) {
        mag->postMsg(UM_DEVICE_MOTION_SO_FAR, 0, MPFROM2SHORT(x, 50));
        LiteWindow::drainMessages();
        return lensPos().x;
    };
    EXPECT_EQ(soFar(10), 10);
    EXPECT_EQ(soFar(20), 10) << "within the frame of the last move";
    host::clock::advance(17);
    EXPECT_EQ(soFar(30), 30) << "a frame later";
    // The pass's own position keeps to the frames too.
    mag->postMsg(UM_DEVICE_MOTION, 0, MPFROM2SHORT(40, 50));
    LiteWindow::drainMessages();
    EXPECT_EQ(lensPos().x, 30);
    // A backlog of both kinds: the newest position, once.
    sleeps.clear();
    host::clock::advance(17);
    mag->postMsg(UM_DEVICE_MOTION, 0, MPFROM2SHORT(50, 50));
    mag->postMsg(UM_DEVICE_MOTION_SO_FAR, 0, MPFROM2SHORT(60, 50));
    LiteWindow::drainMessages();
    EXPECT_EQ(lensPos().x, 60);
    EXPECT_EQ(sleeps, std::vector<ULONG>{16}) << "the rest of a frame that began 2/3 ms ago";
    host::clock::setSkippedSleepLength({});
}

TEST_F(MagTest, AHeldBackPositionIsShownWhenItsFrameEnds) {
    start(0);
    host::clock::setSkippedSleepLength([](ULONG) { return 0; });
    auto soFar = [&](LONG x) {
        mag->postMsg(UM_DEVICE_MOTION_SO_FAR, 0, MPFROM2SHORT(x, 50));
        LiteWindow::drainMessages();
    };
    soFar(10);
    host::clock::advance(6);
    soFar(20);
    soFar(25);
    host::clock::advance(10);
    LiteWindow::drainMessages();
    EXPECT_EQ(lensPos().x, 10) << "16 ms: the frame has not ended";
    sleeps.clear();
    host::clock::advance(1);
    LiteWindow::drainMessages();
    EXPECT_EQ(lensPos().x, 25) << "the newest held-back position, with no report after it";
    host::clock::advance(40);
    LiteWindow::drainMessages();
    EXPECT_EQ(sleeps, std::vector<ULONG>{17}) << "shown once";
    // After a rest the first position moves the lens at once; of the two held back after it,
    // the newer is shown, once.
    sleeps.clear();
    soFar(30);
    EXPECT_EQ(lensPos().x, 30);
    soFar(35);
    mag->postMsg(UM_DEVICE_MOTION, 0, MPFROM2SHORT(40, 50));
    LiteWindow::drainMessages();
    EXPECT_EQ(lensPos().x, 30);
    host::clock::advance(40);
    LiteWindow::drainMessages();
    EXPECT_EQ(lensPos().x, 40);
    EXPECT_EQ(sleeps, (std::vector<ULONG>{17, 17}));
    host::clock::setSkippedSleepLength({});
}

TEST_F(MagTest, AStreamOfReportsMovesTheLensAtTheScreensRate) {
    // Millisecond frames of 16 or 17 ms would give 62 or 58 moves a second.
    start(0);
    host::clock::setSkippedSleepLength([](ULONG) { return 0; });
    sleeps.clear();
    for (LONG t = 0; t < 1000; t += 8) {
        mag->postMsg(UM_DEVICE_MOTION_SO_FAR, 0, MPFROM2SHORT(10 + t / 8, 50));
        LiteWindow::drainMessages();
        host::clock::advance(8);
    }
    host::clock::setSkippedSleepLength({});
    EXPECT_NEAR(static_cast<double>(sleeps.size()), 60.0, 1.0);
}

TEST_F(MagTest, AMovesPauseLastsToItsFrameEndAndTheReportsOfThatTimeMoveTheLensOnce) {
    // Reports every 8 ms; those that come while the thread sleeps after a move wait in its
    // queue, and the newest of them moves the lens when the pause ends.
    start(0);
    sleeps.clear();
    auto now = [] {
        ULONG ms = 0;
        DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms);
        return ms;
    };
    const ULONG begin = now();
    LONG newest = 0;
    for (ULONG t = 0; t < 1000; t += 8) {
        if (now() < begin + t)
            host::clock::advance(begin + t - now());
        newest = static_cast<LONG>(10 + t / 8);
        mag->postMsg(UM_DEVICE_MOTION_SO_FAR, 0, MPFROM2SHORT(newest, 50));
        if (now() < begin + t + 8)  // awake when the next report comes: it is read at once
            LiteWindow::drainMessages();
    }
    LiteWindow::drainMessages();
    EXPECT_EQ(lensPos().x, newest);
    EXPECT_NEAR(static_cast<double>(sleeps.size()), 60.0, 1.0);
    for (ULONG ms : sleeps)
        EXPECT_TRUE(ms == 16 || ms == 17) << ms;
}

TEST_F(MagTest, CaptureHidesTheLensAndCopiesWhatItCovers) {
    start(0);
    moveLens(200, 100);
    // The lens now shows its enlarged picture; a capture that did not hide it first would copy
    // that picture. The zoom toggle captures; twice returns the lens to 2x.
    sleeps.clear();
    command(CMD_BUTTON1_CLICK);
    command(CMD_BUTTON1_CLICK);
    EXPECT_EQ(sleeps, (std::vector<ULONG>{100, 100}));
    EXPECT_EQ(mag->zoomLevel, 1);
    auto kept = host::sim::bitmapPixels(mag->background.hbm);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(difference(*kept, desktopAt(200, 100, 100)), "");
    EXPECT_EQ(difference(lensOnScreen(), expectedLens(kSources[0], 200, 100, false)), "");
}

TEST_F(MagTest, LensAtTheScreensTopWithMagAboveKeepsRunning) {
    // The band above lies off the screen; the paint copies nothing of it and goes on.
    start(1);
    moveLens(300, magfix::kScreenHeight - 100);
    const Image shown = lensOnScreen();
    EXPECT_EQ(shown.at(0, 0), kPaleGray);
    EXPECT_EQ(shown.at(50, 0), kDarkGray);
}

}  // namespace

namespace {

// Every pel of a row and a column of the lens, at each size and magnification: the pel the
// lens shows there is the pel a click there reaches (the frame aside).
TEST_F(MagTest, ClickAtEveryLensPelReachesThePelShownThere) {
    for (const Source& s : kSources) {
        SCOPED_TRACE(testing::Message() << s.side << " at " << s.factor << "x");
        start(0);
        if (s.factor == 3)
            command(CMD_BUTTON1_CLICK);
        if (s.side == 200)
            command(CMD_BUTTON2_CLICK);
        moveLens(420, 250);  // over the bare desktop, whose pels name their place
        const Image lens = lensOnScreen();
        int bad = 0;
        for (LONG k = 1; k < s.side - 1; ++k)
            for (const POINTL p : {POINTL{k, s.side / 3}, POINTL{s.side / 2, k}}) {
                testing::internal::CaptureStdout();
                WinSendMsg(mag->hwnd, WM_BUTTON1CLICK, MPFROM2SHORT(p.x, p.y), 0);
                std::fflush(stdout);
                const std::string trace = testing::internal::GetCapturedStdout();
                int px, py, x, y;
                ASSERT_EQ(
                    std::sscanf(trace.c_str(), "map1: old=%d,%d  new=%d,%d", &px, &py, &x, &y), 4)
                    << trace;
                if (lens.at(p.x, p.y) != pattern(x, y) && bad++ == 0)
                    ADD_FAILURE() << "lens pel (" << p.x << "," << p.y << ") shows 0x" << std::hex
                                  << lens.at(p.x, p.y) << ", a click there reaches " << std::dec
                                  << x << "," << y;
            }
        EXPECT_EQ(bad, 0) << "pels whose click goes elsewhere than they show";
        mag.reset();
    }
}

}  // namespace
