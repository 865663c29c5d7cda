// The host's Wayland desktop on a private KWin: the KDE family is chosen and complete for a
// program its desktop file grants; scroll posts reach the window under the pointer as detents,
// a move is read back from KWin, and the lens (a layer-shell surface fed by KWin's
// screenshots) shows the enlargement of what is below it and passes a click on once.
#include <linux/input-event-codes.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "actions/mag_window.h"
#include "host/wayland/kwin/fake_input.h"
#include "host/wayland/kwin/kwin_screenshot.h"
#include "host/wayland/kwin/kwin_windows.h"
#include "host/window.h"
#include "startup/settings/server_settings.h"
#include "tests/host/wayland_desktops/desktop_fixture.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

using namespace host::wayland::kwin;
using wayland_session::kHeight;
using wayland_session::kWidth;

class KdeDesktopTest : public WaylandFamilyTest {
  protected:
    void SetUp() override {
        startOn(wayland_session::Compositor::kwin, "KDE");
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string why;
        ASSERT_TRUE(bus.open(session.busAddress(), why)) << why;
        ASSERT_TRUE(scripts.start(bus, session.runtimeDir(), why)) << why;
    }

    // The client's window as KWin lists it, once it is there.
    KWinWindow window(const std::string& title) {
        std::string why;
        for (int i = 0; i < 100; ++i) {
            KWinView view;
            if (queryView(scripts, view, why))
                for (const KWinWindow& w : view.windows)
                    if (w.caption == title)
                        return w;
        }
        ADD_FAILURE() << "KWin does not list " << title << ": " << why;
        return {};
    }

    // The desktop's handle of the window under an output point (y down).
    HWND handleAt(int x, int y) {
        POINTL pt{x, kHeight - 1 - y};
        return WinWindowFromPoint(HWND_DESKTOP, &pt, FALSE);
    }

    host::wayland::SessionBus bus;
    KWinScripts scripts;
};

TEST_F(KdeDesktopTest, TheFamilyIsCompleteForAProgramItsDesktopFileGrants) {
    EXPECT_EQ(family().name, "KDE, KWin");
    EXPECT_TRUE(family().missing.empty()) << testing::PrintToString(family().missing);
    EXPECT_NE(family().pointer, nullptr);
    EXPECT_NE(family().capture, nullptr);
    EXPECT_NE(family().overlay, nullptr);
    EXPECT_NE(family().windows, nullptr);
    EXPECT_NE(family().locator, nullptr);
}

TEST_F(KdeDesktopTest, ThePointerIsWhereTheUsersMouseLeftIt) {
    FakeInput mouse;  // the user's own mouse: fake input of the test's own
    std::string why;
    ASSERT_TRUE(mouse.bind(session.connect(), why)) << why;
    for (const auto& [x, y] : {std::pair{123, 456}, std::pair{1000, 20}}) {
        mouse.moveTo(x, y);
        ASSERT_TRUE(mouse.sync());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what we knew is stale
        POINTL at{};
        ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &at));
        EXPECT_EQ(at.x, x);
        EXPECT_EQ(at.y, kHeight - 1 - y);
    }
}

TEST_F(KdeDesktopTest, ScrollPostsReachTheWindowUnderThePointerByLinesAndPages) {
    auto c = client({"--size", "600x400", "--title", "scroll target"});
    ASSERT_NE(c, nullptr);
    const KWinWindow w = window("scroll target");
    ASSERT_TRUE(desktop->movePointer(POINTL{w.x + 300, kHeight - 1 - (w.y + 200)}));
    const HWND target = handleAt(w.x + 300, w.y + 200);
    ASSERT_NE(target, 0u);
    struct Case {
        ULONG msg;
        USHORT command;
        const char* expected;
    };
    const Case cases[] = {
        {WM_VSCROLL, SB_LINEDOWN, "axis v 15.00"},
        {WM_VSCROLL, SB_PAGEUP, "axis v -15.00"},
        {WM_HSCROLL, SB_LINERIGHT, "axis h 15.00"},
        {WM_HSCROLL, SB_PAGELEFT, "axis h -15.00"},
    };
    for (const Case& k : cases) {
        c->forget();
        ASSERT_TRUE(WinPostMsg(target, k.msg, 0, MPFROM2SHORT(0, k.command)));
        // A page is PageClicks (3) detents, each its own axis event.
        const int events = k.command >= SB_PAGEUP ? 3 : 1;
        for (int i = 0; i < events; ++i) {
            std::string line;
            ASSERT_TRUE(c->waitPrefix("axis", line))
                << k.expected << " " << testing::PrintToString(c->seen());
            EXPECT_EQ(line, k.expected);
        }
    }
}

TEST_F(KdeDesktopTest, AMoveIsMadeAndReadBackFromKWin) {
    auto c = client({"--size", "300x200", "--title", "move target"});
    ASSERT_NE(c, nullptr);
    const KWinWindow w = window("move target");
    const HWND target = handleAt(w.x + 10, w.y + 10);
    ASSERT_NE(target, 0u);
    // Desktop coordinates: the lower-left corner, y up.
    ASSERT_TRUE(WinSetWindowPos(target, HWND_TOP, 211, 333, 0, 0, SWP_MOVE | SWP_ZORDER));
    const KWinWindow after = window("move target");
    EXPECT_EQ(after.x, 211);
    EXPECT_EQ(after.y, kHeight - 333 - 200);
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(target, &swp));
    EXPECT_EQ(swp.x, 211);
    EXPECT_EQ(swp.y, 333);
    // A window of KWin's that is gone is refused, not reported moved.
    c.reset();
    for (int i = 0; i < 100 && WinSetWindowPos(target, HWND_TOP, 5, 5, 0, 0, SWP_MOVE); ++i) {
    }
    EXPECT_FALSE(WinSetWindowPos(target, HWND_TOP, 5, 5, 0, 0, SWP_MOVE));
}

class KdeLensTest : public KdeDesktopTest {
  protected:
    void SetUp() override {
        KdeDesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(LiteWindowResources::threadInit(false));
        Settings.MagAbove = 0;
        target = client({"--fullscreen"});
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override {
        mag.reset();
        if (desktop)
            LiteWindowResources::threadTerm();
        KdeDesktopTest::TearDown();
    }
    void moveLens(LONG x, LONG y) {  // desktop coordinates of the lower-left corner
        // A frame after the last move, so the lens moves at once rather than at the frame's end.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mag->postMsg(UM_DEVICE_MOTION, 0, MPFROM2SHORT(x, y));
        LiteWindow::drainMessages();
    }
    std::vector<std::uint32_t> grab(int x, int y, int cx, int cy) {  // output coordinates
        std::vector<std::uint32_t> pels;
        std::string why;
        EXPECT_TRUE(captureRegion(bus, {x, y, cx, cy}, pels, why)) << why;
        return pels;
    }

    std::unique_ptr<wayland_session::Client> target;
    std::optional<MagWindow> mag;
};

// The screen under each lens pel's centre, enlarged z times around the lens's centre, must be
// what the lens shows (its frame aside). Rows from the top.
int lensDifference(const std::vector<std::uint32_t>& screen, const std::vector<std::uint32_t>& lens,
                   int x, int y, int s, int z) {
    if (lens.size() != static_cast<size_t>(s) * s)
        return s * s;
    const int w = s / z, offset = s / 2 - s / (2 * z);
    int bad = 0;
    for (int j = 1; j < s - 1; ++j)
        for (int i = 1; i < s - 1; ++i) {
            const int sx = x + offset + (2 * i + 1) * w / (2 * s);
            const int sy = y + offset + (2 * j + 1) * w / (2 * s);
            bad += lens[static_cast<size_t>(s - 1 - j) * s + i] !=
                   screen[static_cast<size_t>(kHeight - 1 - sy) * kWidth + sx];
        }
    return bad;
}

TEST_F(KdeLensTest, TheLensShowsTheEnlargementOfWhatIsBelowIt) {
    const auto screen = grab(0, 0, kWidth, kHeight);
    mag.emplace();
    LiteWindow::drainMessages();
    const int x = 300, y = 200;  // desktop, lower-left corner
    moveLens(x, y);
    int bad = -1;
    for (int i = 0; i < 100 && bad != 0; ++i) {
        LiteWindow::drainMessages();
        bad = lensDifference(screen, grab(x, kHeight - y - 100, 100, 100), x, y, 100, 2);
    }
    EXPECT_EQ(bad, 0) << "pels of the lens differ from the enlargement";
}

TEST_F(KdeLensTest, AClickOnTheLensReachesTheWindowBelowOnceAtTheMappedPoint) {
    mag.emplace();
    LiteWindow::drainMessages();
    const int lx = 200, ly = kHeight - 400;
    moveLens(lx, ly);
    const int top = kHeight - ly - 100;
    // Wait for the lens's own picture there.
    std::vector<std::uint32_t> below = grab(lx + 10, top + 10, 1, 1);
    for (int i = 0; i < 100 && grab(lx + 10, top + 10, 1, 1) == below; ++i)
        LiteWindow::drainMessages();
    // The user's own mouse: fake input of the test's own.
    FakeInput mouse;
    std::string why;
    ASSERT_TRUE(mouse.bind(session.connect(), why)) << why;
    const int px = 10, py = 80;  // on the lens, y up
    mouse.moveTo(lx + px, top + (99 - py));
    ASSERT_TRUE(mouse.sync());
    target->forget();
    mouse.button(BTN_LEFT, true);
    mouse.button(BTN_LEFT, false);
    ASSERT_TRUE(mouse.sync());
    std::string line;
    bool pressed = false;
    for (int i = 0; i < 200 && !pressed; ++i) {
        LiteWindow::drainMessages();
        pressed = target->waitPrefix("button", line, 50);
    }
    ASSERT_TRUE(pressed) << testing::PrintToString(target->seen());
    // At 2x a lens of 100 shows from (L + 25, B + 25): (px, py) -> (L+25+px/2, B+25+py/2).
    const int mx = lx + 25 + px / 2, my = kHeight - 1 - (ly + 25 + py / 2);
    EXPECT_EQ(line, "button 272 pressed " + std::to_string(mx) + " " + std::to_string(my));
    for (int i = 0; i < 10; ++i) {
        LiteWindow::drainMessages();
        target->drain(30);
    }
    int presses = 0;
    for (const std::string& l : target->seen())
        presses += l.rfind("button 272 pressed", 0) == 0;
    EXPECT_EQ(presses, 1);
}

}  // namespace
