/*
 * Drives the window that turns scroll commands into line-scroll messages for whatever window lies
 * under the pointer. Each test places simulated windows and the pointer, sends a command through
 * the window's message queue, then reads the event log for the posts and tones that came of it.
 * The looked-up target lives in static members and is reused while the pointer rests, so the tests
 * depend on the order of pointer moves and commands.
 */
#include "actions/scroll_command_window.h"

#include <gtest/gtest.h>

#include "actions/scroll_window.h"
#include "host/event_log.h"
#include "host/sim/desktop.h"
#include "host/window.h"
#include "startup/settings/server_settings.h"
#include "tests/support/foreign_desktop.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

using deskfix::Post;
using deskfix::Tone;

namespace {

class ScrollCommandTest : public ::testing::Test {
  protected:
    // The log is cleared last, so the tests count only what their own commands cause. The pointer
    // at (300, 300) lies inside the editor, which spans 400 x 300 from (100, 100).
    void SetUp() override {
        ASSERT_TRUE(LiteWindowResources::threadInit(false));
        window.emplace();
        LiteWindow::drainMessages();
        editor = deskfix::addEditor("ed", 100, 100);
        host::sim::setPointerPos(300, 300);
        host::log::clear();
    }
    // The window goes before the thread's resources, the reverse of the order in which they were
    // made.
    void TearDown() override {
        window.reset();
        LiteWindowResources::threadTerm();
    }
    // Draining the queue before returning means the posts are in the log as soon as the call ends.
    void command(ULONG code) {
        ASSERT_TRUE(window->postMsg(UM_DEVICE_COMMAND, code, 0));
        LiteWindow::drainMessages();
    }

    std::optional<ScrollCommandWindow> window;
    deskfix::Editor editor;
};

TEST_F(ScrollCommandTest, EachCommandPostsFiveLineScrolls) {
    Settings.UseVLScroll = 0;  // the window itself does not look at it
    struct Case {
        ULONG code;
        ULONG msg;
        ULONG id;
        USHORT command;
    };
    const Case cases[] = {
        {CMD_SCROLL_LEFT, WM_HSCROLL, 8, SB_LINELEFT},
        {CMD_SCROLL_RIGHT, WM_HSCROLL, 8, SB_LINERIGHT},
        {CMD_SCROLL_UP, WM_VSCROLL, 7, SB_LINEUP},
        {CMD_SCROLL_DOWN, WM_VSCROLL, 7, SB_LINEDOWN},
    };
    for (const Case& c : cases) {
        host::log::clear();
        command(c.code);
        EXPECT_EQ(deskfix::posts(),
                  std::vector<Post>(5, Post{"ed.client", c.msg, c.id, ULONG{c.command} << 16}))
            << std::hex << c.code;
    }
    host::log::clear();
    // The last two codes lie just outside the scroll range at either end, so a range check that is
    // off by one would post here.
    for (ULONG code :
         {CMD_BUTTON1_CLICK, CMD_BUTTON2_CLICK, CMD_SCROLL_LEFT - 1, CMD_SCROLL_DOWN + 1})
        command(code);
    EXPECT_TRUE(deskfix::posts().empty());
    EXPECT_TRUE(deskfix::tones().empty());
}

TEST_F(ScrollCommandTest, TargetIsLookedUpOnlyWhenThePointerMoves) {
    // This first command fills the cache; the new editor then covers the pointer, yet without a
    // pointer move the old target still gets the lines.
    command(CMD_SCROLL_UP);
    deskfix::addEditor("front", 250, 250);
    host::log::clear();
    ULONG lookups = host::sim::foreignHitTests();
    command(CMD_SCROLL_UP);
    EXPECT_EQ(host::sim::foreignHitTests(), lookups);
    EXPECT_EQ(deskfix::posts().front().window, "ed.client");

    host::log::clear();
    // One pel is enough to force a new lookup, and (299, 300) is still over both editors, so the
    // front one wins.
    host::sim::setPointerPos(299, 300);
    command(CMD_SCROLL_UP);
    EXPECT_EQ(deskfix::posts().size(), 5u);
    EXPECT_EQ(deskfix::posts().front().window, "front.client");
}

TEST_F(ScrollCommandTest, MissingBarsAndMissingTarget) {
    // Only a vertical bar: horizontal commands are dropped without a tone.
    deskfix::addEditor("tall", 600, 100, true, false);
    host::sim::setPointerPos(700, 200);
    command(CMD_SCROLL_LEFT);
    EXPECT_TRUE(deskfix::posts().empty());
    command(CMD_SCROLL_DOWN);
    EXPECT_EQ(deskfix::posts().size(), 5u);
    EXPECT_TRUE(deskfix::tones().empty());

    // No bar at all: one tone when the target is first met.
    host::log::clear();
    deskfix::addEditor("plain", 600, 450, false, false);
    host::sim::setPointerPos(700, 500);
    command(CMD_SCROLL_UP);
    // The second command meets the same target again and adds no tone.
    command(CMD_SCROLL_UP);
    EXPECT_TRUE(deskfix::posts().empty());
    EXPECT_EQ(deskfix::tones(), (std::vector<Tone>{{500, 50}}));

    // Nothing under the pointer: dropped silently.
    host::log::clear();
    host::sim::setPointerPos(-10, -10);
    command(CMD_SCROLL_UP);
    EXPECT_TRUE(deskfix::posts().empty());
    EXPECT_TRUE(deskfix::tones().empty());
    // The failed lookup replaces the target held before with 0.
    EXPECT_EQ(ScrollCommandWindow::pointerTarget, 0u);
}

TEST_F(ScrollCommandTest, KeepsItsOwnCacheApartFromTheScrollWindow) {
    ScrollWindow scroll;
    LiteWindow::drainMessages();
    host::sim::setPointerPos(700, 600);  // the bare desktop: no bars
    command(CMD_SCROLL_UP);
    // Each report is halved to 8, short of a line step of 10; together they make 16, which is
    // posted as 16 * 16 / 100 = 2 lines.
    scroll.postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 16), 0);
    scroll.postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 16), 0);
    LiteWindow::drainMessages();
    // Each beeps when it first meets the target.
    EXPECT_EQ(deskfix::tones(), (std::vector<Tone>{{500, 50}, {500, 50}}));
    EXPECT_EQ(ScrollCommandWindow::lookupPos.x, 700);
    EXPECT_EQ(ScrollWindow::lookupPos.x, 700);

    // Moving back: both post to the same window.
    host::log::clear();
    host::sim::setPointerPos(300, 300);
    command(CMD_SCROLL_UP);
    scroll.postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 16), 0);
    scroll.postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 16), 0);
    LiteWindow::drainMessages();
    auto posts = deskfix::posts();
    // Two also shows that the motion over the desktop was used up: 16 left over would have made
    // 32, and ten posts.
    ASSERT_EQ(posts.size(), 7u);  // five for the command, two for the 16 lines' motion
    for (const Post& p : posts)
        EXPECT_EQ(p.window, "ed.client");
}

}  // namespace
