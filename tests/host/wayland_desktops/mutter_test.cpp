// GNOME's family on a private mutter --headless: mutter's remote desktop scrolls and clicks a
// test client of ours; the lens and the mover are refused with their sentences.
#include <linux/input-event-codes.h>

#include <algorithm>
#include <functional>

#include "host/types.h"
#include "host/wayland/families.h"
#include "host/wayland/mutter/gnome_family.h"
#include "host/wayland/mutter/mutter_remote_desktop.h"
#include "host/window.h"
#include "tests/host/wayland_desktops/desktop_fixture.h"

namespace {

using host::wayland::SessionBus;
using host::wayland::mutter::MutterRemoteDesktop;
using wayland_session::kHeight;
using wayland_session::kWidth;

// mutter shows a new window growing from a smaller one, and a pointer that enters it then
// reports scaled positions: the pointer is placed again until the window reports it exactly.
bool settle(wayland_session::Client& c, const std::function<void()>& move, int x, int y) {
    const std::string want[] = {"motion " + std::to_string(x) + " " + std::to_string(y),
                                "enter " + std::to_string(x) + " " + std::to_string(y)};
    for (int i = 0; i < 50; ++i) {
        move();
        std::string line;
        if (c.waitLine([&](const std::string& l) { return l == want[0] || l == want[1]; }, line,
                       100))
            return true;
    }
    return false;
}

class MutterTest : public WaylandFamilyTest {
  protected:
    void SetUp() override {
        startOn(wayland_session::Compositor::mutter, "GNOME", false);
        if (IsSkipped())
            return;
        std::string why;
        ASSERT_TRUE(bus.open(session.busAddress(), why)) << why;
        ASSERT_TRUE(remote.start(bus, why)) << why;
        // mutter makes the session's pointer at its first event; only then do clients get one.
        ASSERT_TRUE(remote.moveBy(0, 0, why)) << why;
    }
    SessionBus bus;
    MutterRemoteDesktop remote;
};

TEST_F(MutterTest, AWheelStepIsADiscreteStepOnEitherAxis) {
    auto c = client({"--fullscreen"});
    ASSERT_NE(c, nullptr);
    std::string why, line;
    ASSERT_TRUE(settle(
        *c, [&] { remote.moveTo(640, 400, kWidth, kHeight, why); }, 640, 400))
        << why << testing::PrintToString(c->seen());
    struct Case {
        bool vertical;
        int direction;
        const char* expected;
    };
    const Case cases[] = {{true, 1, "discrete v 1"},
                          {true, -1, "discrete v -1"},
                          {false, 1, "discrete h 1"},
                          {false, -1, "discrete h -1"}};
    for (const Case& k : cases) {
        ASSERT_TRUE(remote.scroll(k.vertical, k.direction, why)) << why;
        ASSERT_TRUE(c->waitPrefix("discrete", line)) << k.expected;
        EXPECT_EQ(line, k.expected);
    }
}

TEST_F(MutterTest, AClickArrivesOnceAtTheMappedPoint) {
    auto c = client({"--fullscreen"});
    ASSERT_NE(c, nullptr);
    std::string why, line;
    ASSERT_TRUE(settle(
        *c, [&] { remote.moveTo(300, 211, kWidth, kHeight, why); }, 300, 211))
        << why << testing::PrintToString(c->seen());
    c->forget();
    ASSERT_TRUE(remote.button(BTN_LEFT, true, why)) << why;
    ASSERT_TRUE(remote.button(BTN_LEFT, false, why)) << why;
    ASSERT_TRUE(c->waitPrefix("button", line)) << testing::PrintToString(c->seen());
    EXPECT_EQ(line, "button 272 pressed 300 211");
    ASSERT_TRUE(c->waitPrefix("button", line));
    EXPECT_EQ(line, "button 272 released 300 211");
    c->drain(200);
    EXPECT_EQ(std::count_if(c->seen().begin(), c->seen().end(),
                            [](const std::string& l) { return l.rfind("button", 0) == 0; }),
              2);
}

class GnomeDesktopTest : public WaylandFamilyTest {
  protected:
    void SetUp() override { startOn(wayland_session::Compositor::mutter, "GNOME"); }
};

TEST_F(GnomeDesktopTest, TheLensAndTheMoverAreRefusedWithTheirSentences) {
    EXPECT_EQ(family().name, "GNOME, mutter's remote desktop");
    ASSERT_NE(family().pointer, nullptr);
    EXPECT_EQ(family().overlay, nullptr);
    EXPECT_EQ(family().windows, nullptr);
    const auto& missing = family().missing;
    EXPECT_EQ(missing, (std::vector<std::string>{host::wayland::gnome::kNoLens,
                                                 host::wayland::gnome::kNoMover}));

    // The whole screen is the one window, and a move of it is refused, not reported done.
    POINTL pt{100, 100};
    const HWND whole = WinWindowFromPoint(HWND_DESKTOP, &pt, FALSE);
    ASSERT_NE(whole, 0u);
    EXPECT_FALSE(WinSetWindowPos(whole, HWND_TOP, 10, 10, 0, 0, SWP_MOVE));
}

TEST_F(GnomeDesktopTest, ScrollPostsReachTheWindowUnderThePointerByLinesAndPages) {
    auto c = client({"--fullscreen"});
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(settle(
        *c,
        [&] {
            ASSERT_TRUE(desktop->movePointer(POINTL{500, kHeight - 1 - 300}));
        },
        500, 300))
        << testing::PrintToString(c->seen());
    std::string line;
    POINTL pt{500, kHeight - 1 - 300};
    const HWND whole = WinWindowFromPoint(HWND_DESKTOP, &pt, FALSE);
    ASSERT_NE(whole, 0u);
    struct Case {
        ULONG msg;
        USHORT command;
        const char* step;  // what each wheel step looks like to the client
    };
    const Case cases[] = {{WM_VSCROLL, SB_LINEDOWN, "discrete v 1"},
                          {WM_VSCROLL, SB_PAGEUP, "discrete v -1"},
                          {WM_HSCROLL, SB_LINERIGHT, "discrete h 1"},
                          {WM_HSCROLL, SB_PAGELEFT, "discrete h -1"}};
    for (const Case& k : cases) {
        c->forget();
        ASSERT_TRUE(WinPostMsg(whole, k.msg, 0, MPFROM2SHORT(0, k.command)));
        // A page is PageClicks (3) steps.
        const int steps = k.command >= SB_PAGEUP ? 3 : 1;
        for (int i = 0; i < steps; ++i) {
            ASSERT_TRUE(c->waitPrefix("discrete", line)) << k.step;
            EXPECT_EQ(line, k.step);
        }
    }
    c->drain(200);
    EXPECT_EQ(std::count_if(c->seen().begin(), c->seen().end(),
                            [](const std::string& l) { return l.rfind("discrete", 0) == 0; }),
              3);  // the last page's steps, and no more
}

}  // namespace
