// Message boxes on sway: an xdg-shell window whose title carries the caption and the text,
// answered only by its Cancel button released over itself or by the compositor's close.
#include <linux/input-event-codes.h>

#include <atomic>
#include <thread>

#include "tests/host/wayland/sway_desktop_fixture.h"
#include "tests/host/wayland/test_window.h"

namespace {

class SwayMessageBoxTest : public SwayDesktopTest {
  public:
    // Shows a box on a thread of its own; done tells when it was answered.
    void show() {
        thread = std::thread([this] {
            host::desktop().messageBox("The profile could not be written.", "Ambidex");
            done = true;
        });
    }
    void TearDown() override {
        if (thread.joinable()) {
            session.command("[app_id=ambidex] kill");
            thread.join();
        }
        SwayDesktopTest::TearDown();
    }
    std::thread thread;
    std::atomic<bool> done{false};
};

TEST_F(SwayMessageBoxTest, TitleCarriesTheTextAndOnlyTheButtonAnswersIt) {
    sway::TestWindow user;  // the user's mouse, and a window for the box to float over
    std::string why;
    ASSERT_TRUE(user.show(session.waylandSocket(), "user", why)) << why;
    show();
    auto box = session.waitForView("ambidex", 10000);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->floating);
    auto tree = session.ipc(4);
    ASSERT_TRUE(tree);
    EXPECT_NE(tree->dump().find("Ambidex: The profile could not be written."), std::string::npos);
    // A click beside the button leaves it up.
    user.mouseTo(box->rect.x + 10, box->rect.y + 10);
    user.click(BTN_LEFT);
    sway::waitFor([] { return false; }, 300);
    EXPECT_FALSE(done);
    // The button is centred at the bottom.
    user.mouseTo(box->rect.x + box->rect.cx / 2, box->rect.y + box->rect.cy - 14 - 14);
    user.click(BTN_LEFT);
    EXPECT_TRUE(sway::waitFor([&] { return done.load(); }, 10000));
    thread.join();
    EXPECT_TRUE(sway::waitFor([&] { return !session.view("ambidex"); }, 5000));
}

TEST_F(SwayMessageBoxTest, TheCompositorsCloseAnswersIt) {
    show();
    ASSERT_TRUE(session.waitForView("ambidex", 10000));
    ASSERT_TRUE(session.command("[app_id=ambidex] kill"));
    EXPECT_TRUE(sway::waitFor([&] { return done.load(); }, 10000));
    thread.join();
}

}  // namespace
