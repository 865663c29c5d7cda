#include "actions/scroll_window.h"

#include <gtest/gtest.h>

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

Post vscroll(const std::string& owner, USHORT command, ULONG id = 7) {
    return {owner, WM_VSCROLL, id, ULONG{command} << 16};
}
Post hscroll(const std::string& owner, USHORT command, ULONG id = 8) {
    return {owner, WM_HSCROLL, id, ULONG{command} << 16};
}
std::vector<Post> times(int n, const Post& p) {
    return std::vector<Post>(n, p);
}
std::vector<Post> operator+(std::vector<Post> a, const std::vector<Post>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The quantisation of one axis: an accumulation, the mode the pass's motion chose, the
// steps it posts and what it leaves.
struct QuantCase {
    LONG acc;
    bool page;
    int posts;
    LONG left;
};
const QuantCase kQuantCases[] = {
    {9, false, 0, 9},
    {10, false, 1, 0},
    {12, false, 1, 2},
    {15, false, 2, 0},
    {20, false, 4, 0},
    {31, false, 9, 0},
    {32, false, 10, 0},
    {48, true, 0, 48},
    {49, true, 1, 1},
    {70, true, 2, 0},
    {155, true, 10, 0},
    {0, false, 0, 0},
    // Ten posts at most: what they do not take out stays.
    {500, false, 10, 400},
    {5000, true, 10, 4520},
    // The square of this one does not fit in 32 bits.
    {70000, false, 10, 69900},
};

class ScrollWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(LiteWindowResources::threadInit(false));
        window.emplace();
        LiteWindow::drainMessages();  // the binding message
        editor = deskfix::addEditor("ed", 100, 100);
        host::sim::setPointerPos(300, 300);  // on the editor's client
        host::log::clear();
    }
    void TearDown() override {
        window.reset();
        LiteWindowResources::threadTerm();
    }

    // The motion so far of the pass under way (raw counts, up positive), handled at once.
    void soFar(int dx, int up) {
        ASSERT_TRUE(window->postMsg(UM_DEVICE_MOTION_SO_FAR, MPFROM2SHORT(dx, up), 0));
        LiteWindow::drainMessages();
    }

    // Queues one motion report per entry (raw device counts, up positive), then lets the
    // window handle the whole burst.
    void burst(std::initializer_list<std::pair<int, int>> moves) {
        for (auto [dx, up] : moves)
            ASSERT_TRUE(window->postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(dx, up), 0));
        LiteWindow::drainMessages();
    }

    std::optional<ScrollWindow> window;
    deskfix::Editor editor;
};

TEST_F(ScrollWindowTest, QuantisesLineAndPageSteps) {
    for (const QuantCase& c : kQuantCases) {
        for (int sign : {1, -1}) {
            SCOPED_TRACE(testing::Message()
                         << "acc " << sign * c.acc << (c.page ? " page" : " line"));
            const LONG scaled = c.page ? 10 * sign : 0;
            // Vertical.
            host::log::clear();
            ScrollWindow::Accum acc{0, sign * c.acc};
            window->postScrolls(editor.client, acc, 0, scaled);
            EXPECT_EQ(acc.y, sign * c.left);
            USHORT up = c.page ? SB_PAGEUP : SB_LINEUP, down = c.page ? SB_PAGEDOWN : SB_LINEDOWN;
            USHORT cmd = sign * c.acc > 0 ? up : down;
            EXPECT_EQ(deskfix::posts(), times(c.posts, vscroll("ed.client", cmd)));
            // Horizontal.
            host::log::clear();
            acc = {sign * c.acc, 0};
            window->postScrolls(editor.client, acc, scaled, 0);
            EXPECT_EQ(acc.x, sign * c.left);
            USHORT right = c.page ? SB_PAGERIGHT : SB_LINERIGHT;
            USHORT left = c.page ? SB_PAGELEFT : SB_LINELEFT;
            EXPECT_EQ(deskfix::posts(),
                      times(c.posts, hscroll("ed.client", sign * c.acc > 0 ? right : left)));
        }
    }
    EXPECT_EQ(ScrollWindow::lineStep, 10);
    EXPECT_EQ(ScrollWindow::pageStep, 48);
    EXPECT_TRUE(deskfix::tones().empty());
}

TEST_F(ScrollWindowTest, ScalesMotionByHalfCutTowardZero) {
    burst({{1, -1}});
    EXPECT_EQ(ScrollWindow::scrollAccum.x, 0);
    EXPECT_EQ(ScrollWindow::scrollAccum.y, 0);
    burst({{2, -3}});
    EXPECT_EQ(ScrollWindow::scrollAccum.x, 1);
    EXPECT_EQ(ScrollWindow::scrollAccum.y, -1);
    burst({{3, 0}});
    EXPECT_EQ(ScrollWindow::scrollAccum.x, 2);
    EXPECT_EQ(ScrollWindow::scrollAccum.y, -1);
    EXPECT_TRUE(deskfix::posts().empty());

    // An empty motion changes nothing and looks nothing up.
    ULONG lookups = host::sim::foreignHitTests();
    host::sim::setPointerPos(310, 310);
    burst({{0, 0}});
    EXPECT_EQ(host::sim::foreignHitTests(), lookups);
    EXPECT_EQ(ScrollWindow::scrollAccum.x, 2);
    EXPECT_EQ(ScrollWindow::lookupPos.x, 300);
}

TEST_F(ScrollWindowTest, ABurstIsFoldedIntoOneLookupAndOnePostingRound) {
    ULONG lookups = host::sim::foreignHitTests();
    // Five reports of 4 scaled lines: one by one they would post 2 lines, together 4.
    burst({{0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}});
    EXPECT_EQ(host::sim::foreignHitTests(), lookups + 1);
    EXPECT_EQ(deskfix::posts(), times(4, vscroll("ed.client", SB_LINEUP)));
    EXPECT_EQ(ScrollWindow::scrollAccum.y, 0);
}

TEST_F(ScrollWindowTest, PageModeFollowsTheLastMessageOfTheBurst) {
    burst({{0, 40}, {0, 2}});  // accumulation 21, last motion a line's worth
    EXPECT_EQ(deskfix::posts(), times(4, vscroll("ed.client", SB_LINEUP)));
    host::log::clear();
    ScrollWindow::scrollAccum = {};
    burst({{0, 2}, {0, 98}});  // accumulation 50, last motion 49: one page, 2 left
    EXPECT_EQ(deskfix::posts(), times(1, vscroll("ed.client", SB_PAGEUP)));
    EXPECT_EQ(ScrollWindow::scrollAccum.y, 2);
}

TEST_F(ScrollWindowTest, AxisDominance) {
    // 9 up and 3 right (scaled): the horizontal accumulation is cleared first, so the
    // vertical one survives.
    burst({{6, 18}});
    EXPECT_EQ(ScrollWindow::scrollAccum.x, 0);
    EXPECT_EQ(ScrollWindow::scrollAccum.y, 9);
    ScrollWindow::scrollAccum = {};
    burst({{-18, 6}});
    EXPECT_EQ(ScrollWindow::scrollAccum.x, -9);
    EXPECT_EQ(ScrollWindow::scrollAccum.y, 0);
    EXPECT_TRUE(deskfix::posts().empty());

    // Neither axis three times the other: both scroll, vertical first.
    ScrollWindow::scrollAccum = {};
    burst({{14, 16}, {14, 16}});  // accumulation (14, 16)
    EXPECT_EQ(deskfix::posts(), times(2, vscroll("ed.client", SB_LINEUP)) +
                                    times(1, hscroll("ed.client", SB_LINERIGHT)));
    EXPECT_EQ(ScrollWindow::scrollAccum.x, 4);
    EXPECT_EQ(ScrollWindow::scrollAccum.y, 0);
}

TEST_F(ScrollWindowTest, ScrollInvTurnsTheDirectionsRound) {
    Settings.ScrollInv = 1;
    burst({{0, 12}, {0, 12}});
    burst({{12, 0}, {12, 0}});
    EXPECT_EQ(deskfix::posts(), times(1, vscroll("ed.client", SB_LINEDOWN)) +
                                    times(1, hscroll("ed.client", SB_LINELEFT)));
    Settings.ScrollInv = 0;
}

TEST_F(ScrollWindowTest, TargetAndBarsAreCachedUntilThePointerMoves) {
    burst({{0, 12}, {0, 12}, {0, 12}});
    EXPECT_EQ(deskfix::posts(), times(3, vscroll("ed.client", SB_LINEUP)));

    // A window now in front of the pointer, and the vertical bar gone: with the pointer
    // unmoved, the cached target and its bar's owner and id are used.
    deskfix::addEditor("front", 250, 250);
    host::sim::closeForeignWindow(editor.vbar);
    host::log::clear();
    ULONG lookups = host::sim::foreignHitTests();
    burst({{0, 12}, {0, 12}, {0, 12}});
    EXPECT_EQ(host::sim::foreignHitTests(), lookups);
    EXPECT_EQ(deskfix::posts(), times(3, vscroll("ed.client", SB_LINEUP)));

    host::log::clear();
    host::sim::setPointerPos(301, 300);
    burst({{0, 12}, {0, 12}, {0, 12}});
    EXPECT_EQ(host::sim::foreignHitTests(), lookups + 1);
    EXPECT_EQ(deskfix::posts(), times(3, vscroll("front.client", SB_LINEUP)));

    // The target closes under the resting pointer: the window now there is looked up.
    deskfix::addEditor("next", 200, 200);
    host::sim::closeForeignWindow(WinQueryWindow(ScrollWindow::pointerTarget, QW_PARENT));
    host::log::clear();
    burst({{0, 12}, {0, 12}, {0, 12}});
    EXPECT_EQ(host::sim::foreignHitTests(), lookups + 2);
    EXPECT_EQ(deskfix::posts(), times(3, vscroll("next.client", SB_LINEUP)));
}

TEST_F(ScrollWindowTest, NoLookupWhileThePointerRestsAtTheOriginBeforeAnyLookup) {
    deskfix::addEditor("corner", 0, 0);
    host::sim::setPointerPos(0, 0);
    burst({{0, 30}, {0, 2}});
    EXPECT_TRUE(deskfix::posts().empty());
    EXPECT_EQ(ScrollWindow::scrollAccum.y, 16);  // kept for the first target found

    EXPECT_TRUE(deskfix::tones().empty());

    host::sim::setPointerPos(10, 10);
    burst({{0, 2}});
    EXPECT_EQ(deskfix::posts(), times(2, vscroll("corner.client", SB_LINEUP)));  // 17 lines' worth
}

TEST_F(ScrollWindowTest, TargetWithoutBarsBeepsOnceAndStillConsumes) {
    host::sim::setPointerPos(700, 600);  // the bare desktop
    burst({{0, 16}, {0, 16}});           // 16 lines' worth, twice
    burst({{0, 16}, {0, 16}});
    EXPECT_TRUE(deskfix::posts().empty());
    EXPECT_EQ(deskfix::tones(), (std::vector<Tone>{{500, 50}}));
    EXPECT_EQ(ScrollWindow::scrollAccum.y, 0);
    EXPECT_EQ(window->barTarget, HWND_DESKTOP);
}

TEST_F(ScrollWindowTest, OtherMessagesHaveNoEffect) {
    window->postMsg(UM_DEVICE_COMMAND, CMD_BUTTON1_CLICK, 0);
    LiteWindow::drainMessages();
    EXPECT_TRUE(deskfix::posts().empty());
    EXPECT_EQ(ScrollWindow::scrollAccum.y, 0);
}

TEST_F(ScrollWindowTest, TheQuantisationTableHoldsWithPostsMadeWhenDue) {
    for (const QuantCase& c : kQuantCases) {
        for (bool vertical : {true, false}) {
            for (int sign : {1, -1}) {
                SCOPED_TRACE(testing::Message()
                             << "acc " << sign * c.acc << (c.page ? " page" : " line")
                             << (vertical ? " vertical" : " horizontal"));
                // The pass's scaled motion, 10 for a page pass and 2 for a line pass, brings
                // the accumulation to the case's figure as its first report arrives.
                const LONG scaled = std::min<LONG>(c.page ? 10 : 2, c.acc);
                const LONG before = sign * (c.acc - scaled);
                ScrollWindow::scrollAccum =
                    vertical ? ScrollAccum{0, before} : ScrollAccum{before, 0};
                const int raw = static_cast<int>(sign * scaled * 2);
                host::log::clear();
                vertical ? soFar(0, raw) : soFar(raw, 0);
                USHORT command;
                if (vertical)
                    command = sign * c.acc > 0 ? (c.page ? SB_PAGEUP : SB_LINEUP)
                                               : (c.page ? SB_PAGEDOWN : SB_LINEDOWN);
                else
                    command = sign * c.acc > 0 ? (c.page ? SB_PAGERIGHT : SB_LINERIGHT)
                                               : (c.page ? SB_PAGELEFT : SB_LINELEFT);
                const Post post =
                    vertical ? vscroll("ed.client", command) : hscroll("ed.client", command);
                EXPECT_EQ(deskfix::posts(), times(c.posts, post)) << "before the pass closes";
                // The pass closes with no more motion: nothing more, and what is left stays.
                vertical ? burst({{0, raw}}) : burst({{raw, 0}});
                EXPECT_EQ(deskfix::posts(), times(c.posts, post)) << "once the pass closed";
                const ScrollAccum& acc = ScrollWindow::scrollAccum;
                EXPECT_EQ(vertical ? acc.y : acc.x, sign * c.left);
            }
        }
    }
}

TEST_F(ScrollWindowTest, StepsArePostedAsThePassMakesThemDueAndNeverMoreThanItsFigure) {
    // From 6, a pass of 3 scaled lines a report: 9 posts nothing, 12 one, 15 two; the close
    // at 15 adds none, as posting at its end would have made two and left nothing.
    ScrollWindow::scrollAccum = {0, 6};
    const std::pair<int, int> steps[] = {{6, 0}, {12, 1}, {18, 2}};
    for (auto [raw, posts] : steps) {
        soFar(0, raw);
        EXPECT_EQ(deskfix::posts(), times(posts, vscroll("ed.client", SB_LINEUP))) << raw;
    }
    burst({{0, 18}});
    EXPECT_EQ(deskfix::posts(), times(2, vscroll("ed.client", SB_LINEUP)));
    EXPECT_EQ(ScrollWindow::scrollAccum.y, 0);

    // The next pass counts its own steps afresh.
    host::log::clear();
    ScrollWindow::scrollAccum = {0, 6};
    soFar(0, 12);
    EXPECT_EQ(deskfix::posts(), times(1, vscroll("ed.client", SB_LINEUP)));
}

TEST_F(ScrollWindowTest, OnlyAMotionSoFarThatMakesAStepDueAsksWhereThePointerIs) {
    // On a real display each question is a round trip; most reports of a scrolling hand make
    // no step. From 6: 9 makes none, 12 one, 11 (back a little) none, 15 one more.
    ScrollWindow::scrollAccum = {0, 6};
    const std::pair<int, ULONG> steps[] = {{6, 0}, {12, 1}, {10, 0}, {18, 1}};
    for (auto [raw, questions] : steps) {
        const ULONG before = host::sim::pointerQueries();
        soFar(0, raw);
        EXPECT_EQ(host::sim::pointerQueries(), before + questions) << raw;
    }
    EXPECT_EQ(deskfix::posts(), times(2, vscroll("ed.client", SB_LINEUP)));
}

TEST_F(ScrollWindowTest, APassThatReversesOrGrowsIntoPagesKeepsWhatItPostedEarly) {
    struct Case {
        const char* rule;
        LONG before;
        int early, close;  // raw motion of the pass so far, and at its close
        std::vector<Post> posts;
        LONG left;
    };
    const Case cases[] = {
        // Up to 15 (two lines up) and back to -3: the lines stay, and the close posts the
        // pass's own figure the other way (none), leaving what posting at the end leaves.
        {"reversed", 6, 18, -18, times(2, vscroll("ed.client", SB_LINEUP)), -3},
        // 46 in line mode posts ten lines at once; the pass ends a page pass at 55, from
        // which the hundred the lines took leave nothing for a page.
        {"grew into pages", 40, 12, 30, times(10, vscroll("ed.client", SB_LINEUP)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ScrollWindow::scrollAccum = {0, c.before};
        host::log::clear();
        soFar(0, c.early);
        burst({{0, c.close}});
        EXPECT_EQ(deskfix::posts(), c.posts);
        EXPECT_EQ(ScrollWindow::scrollAccum.y, c.left);
    }
}

}  // namespace
