// A magnifier on the simulated desktop, for the lens tests: a patterned screen whose every
// pel names its own place, pauses that advance host time instead of waiting, and helpers
// that move the lens and read back what it shows.
#pragma once

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "actions/mag_window.h"
#include "host/event_log.h"
#include "host/graphics/image.h"
#include "host/kernel/clock_test_api.h"
#include "host/sim/desktop.h"
#include "host/sim/screen.h"
#include "host/window.h"
#include "startup/settings/server_settings.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace magfix {

constexpr LONG kScreenWidth = 800;
constexpr LONG kScreenHeight = 600;

// 0x00XXXYYY: distinct for every pel of the screen, and never a frame colour.
constexpr std::uint32_t pattern(LONG x, LONG y) {
    return (static_cast<std::uint32_t>(x) << 12) | static_cast<std::uint32_t>(y);
}

inline host::Image patternImage() {
    host::Image image(kScreenWidth, kScreenHeight);
    for (LONG y = 0; y < kScreenHeight; ++y)
        for (LONG x = 0; x < kScreenWidth; ++x)
            image.at(x, y) = pattern(x, y);
    return image;
}

class MagTest : public ::testing::Test {
  public:
    void SetUp() override {
        host::sim::setScreenSize(kScreenWidth, kScreenHeight);
        host::sim::addDesktopImage({0, 0}, patternImage());
        host::clock::setSleepObserver([this](ULONG ms) {
            sleeps.push_back(ms);
            return false;
        });
        host::clock::holdStill(true);
        ASSERT_TRUE(LiteWindowResources::threadInit(false));
    }
    void TearDown() override {
        mag.reset();
        LiteWindowResources::threadTerm();
        host::clock::holdStill(false);
        host::clock::setSleepObserver({});
        Settings.MagAbove = 0;
    }

    // Builds the lens and lets it take its binding message (the first capture).
    void start(ULONG magAbove) {
        Settings.MagAbove = magAbove;
        mag.emplace();
        LiteWindow::drainMessages();
    }

    void command(ULONG code) {
        mag->postMsg(UM_DEVICE_COMMAND, code, 0);
        LiteWindow::drainMessages();
    }

    // A frame after the last move (the lens moves at most once a frame).
    void moveLens(LONG x, LONG y) {
        host::clock::advance(17);
        mag->postMsg(UM_DEVICE_MOTION, 0, MPFROM2SHORT(x, y));
        LiteWindow::drainMessages();
    }

    // The lens's place on the desktop.
    SWP lensPos() {
        SWP swp{};
        EXPECT_TRUE(WinQueryWindowPos(mag->hwnd, &swp));
        return swp;
    }

    // What the screen shows where the lens is.
    host::Image lensOnScreen() {
        const SWP at = lensPos();
        return host::sim::screenPixels({at.x, at.y, at.x + at.cx, at.y + at.cy});
    }

    std::optional<MagWindow> mag;
    std::vector<ULONG> sleeps;  // every pause asked for, in host milliseconds
};

}  // namespace magfix
