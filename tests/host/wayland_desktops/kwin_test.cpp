// KWin's family on a private kwin_wayland --virtual: fake input scrolls and clicks a test
// client of ours, KWin's scripts find and move it, and its screenshots read its pels.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "host/wayland/kwin/fake_input.h"
#include "host/wayland/kwin/kwin_screenshot.h"
#include "host/wayland/kwin/kwin_windows.h"

#include <gio/gio.h>
#include "tests/host/wayland_desktops/desktop_session.h"

namespace {

using host::wayland::SessionBus;
using namespace host::wayland::kwin;
using wayland_session::Client;
using wayland_session::Session;

// Each test gets its own KWin session, a bus connection to it, the script channel and a Wayland
// display; without a KWin to run, the tests are skipped. Input goes in through FakeInput on the
// display, and its effect is read back from lines the test client prints. Window positions are set
// and queried through KWin's scripts, and screenshots come over the bus. A test therefore starts
// its client first, acts, and then waits for the client's lines or queries KWin.
class KWinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!session_.start(wayland_session::Compositor::kwin, why))
            GTEST_SKIP() << "no private KWin: " << why;
        // The order matters: the bus needs the session's address, and the scripts need the open
        // bus and the session's runtime directory.
        ASSERT_TRUE(bus_.open(session_.busAddress(), why)) << why;
        ASSERT_TRUE(scripts_.start(bus_, session_.runtimeDir(), why)) << why;
        display_ = session_.connect();
        ASSERT_NE(display_, nullptr);
    }

    std::unique_ptr<Client> client(const std::vector<std::string>& args) {
        std::string why;
        auto c = session_.startClient(args, why);
        EXPECT_NE(c, nullptr) << why << "\n" << session_.log();
        return c;
    }

    // The test client's window as KWin's scripts see it.
    KWinWindow clientWindow(const std::string& title) {
        KWinView view;
        std::string why;
        // A new window may not be listed yet, so the view is queried up to 100 times. If the title
        // never appears, the test is marked failed and a default window is returned, which makes
        // the caller's own checks fail too.
        for (int i = 0; i < 100; ++i) {
            EXPECT_TRUE(queryView(scripts_, view, why)) << why;
            for (const KWinWindow& w : view.windows)
                if (w.caption == title)
                    return w;
        }
        ADD_FAILURE() << "KWin does not list the window " << title;
        return {};
    }

    // Members are destroyed in reverse order, so the scripts go before the bus they use, and the
    // bus before the session it is connected to.
    Session session_;
    SessionBus bus_;
    KWinScripts scripts_;
    wl_display* display_ = nullptr;
};

TEST_F(KWinTest, AWheelDetentIsAnAxisValueOfFifteenOnEitherAxis) {
    auto c = client({"--fullscreen"});
    ASSERT_NE(c, nullptr);
    FakeInput fake;
    std::string why;
    ASSERT_TRUE(fake.bind(display_, why)) << why;
    fake.moveTo(640, 400);
    ASSERT_TRUE(fake.sync());
    std::string line;
    // The wheel events go to the surface under the pointer, so the client must have reported the
    // pointer's entry before the first scroll.
    ASSERT_TRUE(c->waitPrefix("enter", line));
    struct Case {
        bool vertical;
        int detents;
        const char* expected;
    };
    // The distance is 15 times the detents and keeps their sign: 3 detents give 45.00, and -1
    // gives -15.00.
    const Case cases[] = {
        {true, 1, "axis v 15.00"},  {true, -1, "axis v -15.00"},  {true, 3, "axis v 45.00"},
        {false, 1, "axis h 15.00"}, {false, -1, "axis h -15.00"},
    };
    for (const Case& k : cases) {
        fake.scroll(k.vertical, k.detents);
        ASSERT_TRUE(fake.sync());
        EXPECT_TRUE(c->waitPrefix("axis", line)) << k.expected;
        EXPECT_EQ(line, k.expected);
    }
}

TEST_F(KWinTest, MoverPlacesTheWindowExactlyAndAClickArrivesOnceAtTheMappedPoint) {
    auto c = client({"--size", "400x300", "--title", "mover target"});
    ASSERT_NE(c, nullptr);
    KWinWindow w = clientWindow("mover target");
    ASSERT_EQ(w.width, 400);
    ASSERT_EQ(w.height, 300);
    KWinWindow after;
    std::string why;
    ASSERT_TRUE(moveWindow(scripts_, w.id, 123, 77, true, after, why)) << why;
    EXPECT_EQ(after.x, 123);
    EXPECT_EQ(after.y, 77);
    // A fresh query, so the position does not rest only on what the move itself reported.
    KWinWindow again = clientWindow("mover target");
    EXPECT_EQ(again.x, 123);
    EXPECT_EQ(again.y, 77);

    FakeInput fake;
    ASSERT_TRUE(fake.bind(display_, why)) << why;
    // A point 41,29 inside the window, which is 164,106 on the screen; the client reports the
    // inner coordinates.
    fake.moveTo(123 + 41, 77 + 29);
    ASSERT_TRUE(fake.sync());
    std::string line;
    fake.button(BTN_LEFT, true);
    fake.button(BTN_LEFT, false);
    ASSERT_TRUE(fake.sync());
    ASSERT_TRUE(c->waitPrefix("button", line)) << testing::PrintToString(c->seen());
    // 272 is BTN_LEFT (0x110).
    EXPECT_EQ(line, "button 272 pressed 41 29");
    ASSERT_TRUE(c->waitPrefix("button", line));
    EXPECT_EQ(line, "button 272 released 41 29");
    // Leaves time for stray button lines to arrive before the list is examined; rfind at position
    // 0 is a starts-with test.
    c->drain(200);
    for (const std::string& l : c->seen())
        EXPECT_NE(l.rfind("button", 0) == 0 && l != "button 272 pressed 41 29" &&
                      l != "button 272 released 41 29",
                  true)
            << l;

    // The pointer as KWin's scripts report it is where fake input put it.
    KWinView view;
    ASSERT_TRUE(queryView(scripts_, view, why)) << why;
    EXPECT_EQ(view.pointerX, 164);
    EXPECT_EQ(view.pointerY, 106);
    auto under = view.windowAt(view.pointerX, view.pointerY);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->id, w.id);
}

TEST_F(KWinTest, MovingAWindowThatIsGoneFails) {
    KWinWindow after;
    std::string why;
    EXPECT_FALSE(
        moveWindow(scripts_, "{00000000-0000-0000-0000-000000000000}", 10, 10, false, after, why));
    EXPECT_EQ(why, "the window is gone");
}

TEST_F(KWinTest, ScreenshotOfARegionHasTheClientsPels) {
    auto c = client({"--fullscreen"});
    ASSERT_NE(c, nullptr);
    const Region region{100, 50, 200, 150};
    std::vector<std::uint32_t> pels;
    std::string why;
    ASSERT_TRUE(captureRegion(bus_, region, pels, why)) << why;
    ASSERT_EQ(pels.size(), 200u * 150u);
    int wrong = 0;
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x) {
            const int px = region.x + x, py = region.y + y;
            // The test picture is made of 16-pel squares, red varying by column and green by row,
            // with blue fixed at 0x60. The region's first pel is at 100,50: 100/16 is 6 and 6*37
            // is 222 (0xde), 50/16 is 3 and 3*53 is 159 (0x9f), so 0xde9f60 is expected. The masks
            // wrap larger products to a byte.
            const std::uint32_t expected =
                (((px / 16 * 37) & 0xffu) << 16) | (((py / 16 * 53) & 0xffu) << 8) | 0x60u;
            // Rows follow each other without padding. Mismatches are counted so that a bad picture
            // gives one failure and not up to 30000.
            wrong += pels[y * region.width + x] != expected;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(KWinTest, RepliesFromAnyoneButKWinAreRefused) {
    SessionBus other;
    std::string why;
    ASSERT_TRUE(other.open(session_.busAddress(), why)) << why;
    std::atomic<bool> done{false};
    host::wayland::Variant reply;
    // The call blocks until it is answered, and the answer comes from bus_, which this thread has
    // to pump meanwhile; hence the second thread.
    std::thread caller([&] {
        reply = other.call(bus_.uniqueName().c_str(), "/org/ambidex/KWinScriptReply",
                           "org.ambidex.KWinScriptReply", "reply",
                           g_variant_new("(ss)", "guess", "{}"), nullptr, why);
        done = true;
        // Set done first, then wake: the pump then finds its condition true and need not wait for
        // the timeout.
        g_main_context_wakeup(bus_.context());
    });
    bus_.pump([&] { return done.load(); }, 5000);
    // The caller's thread writes reply and why, so they may be read only after the join.
    caller.join();
    EXPECT_EQ(reply, nullptr);
    EXPECT_NE(why.find("not a script of ours"), std::string::npos) << why;
}

}  // namespace
