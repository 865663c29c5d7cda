#include "actions/scroll_bar_search.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "host/sim/desktop.h"
#include "host/window.h"
#include "tests/support/foreign_desktop.h"
#include "tests/support/quadratic_scroll_bar_search.h"

using deskfix::addWindow;

namespace {

HWND search(HWND target, BOOL vertical) {
    return searchScrollBar(HWND_DESKTOP, target, vertical, WinQueryWindow(target, QW_PARENT));
}

TEST(ScrollBarSearch, FindsTheTargetsOwnBarsByClassAndOrientation) {
    HWND frame = addWindow("frame", HWND_DESKTOP, 0, 0, 300, 300);
    HWND client = addWindow("client", frame, 0, 0, 300, 300);
    // Look-alikes first in the walk: a longer class that starts "#8" is cut to "#80" and is
    // no scroll bar, and a bar's orientation must match.
    HWND vbar = addWindow("vbar", client, 280, 0, 20, 300, "#8", SBS_VERT);
    HWND hbar = addWindow("hbar", client, 0, 0, 280, 20, "#8", SBS_HORZ);
    addWindow("fake", client, 0, 0, 10, 10, "#800", SBS_VERT);
    EXPECT_EQ(search(client, TRUE), vbar);
    EXPECT_EQ(search(client, FALSE), hbar);
}

TEST(ScrollBarSearch, ClimbsToTheParentsLevelAndBeyond) {
    // frame > client > view > text; the bars are the frame's children.
    HWND frame = addWindow("frame", HWND_DESKTOP, 0, 0, 300, 300);
    HWND vbar = addWindow("vbar", frame, 280, 0, 20, 300, "#8", SBS_VERT);
    HWND client = addWindow("client", frame, 0, 0, 280, 300);
    HWND view = addWindow("view", client, 0, 0, 280, 300);
    HWND text = addWindow("text", view, 0, 0, 280, 300);
    EXPECT_EQ(search(client, TRUE), vbar);  // a sibling of the target
    EXPECT_EQ(search(text, TRUE), vbar);    // two levels further up
    EXPECT_EQ(search(text, FALSE), 0u);     // the climb ends below the desktop
    // Another top-level window's bars are never found.
    HWND other = addWindow("other", HWND_DESKTOP, 400, 0, 100, 100);
    EXPECT_EQ(search(other, TRUE), 0u);
    EXPECT_EQ(search(HWND_DESKTOP, TRUE), 0u);
}

TEST(ScrollBarSearch, AtTheParentsLevelTheLastChildWithABarBelowItWins) {
    // The parent's children, front to back: target, near, far. near and far each hold a
    // vertical bar one level down; far comes last in the walk and gives the result.
    HWND parent = addWindow("parent", HWND_DESKTOP, 0, 0, 300, 300);
    HWND far = addWindow("far", parent, 0, 0, 100, 100);
    HWND farBar = addWindow("farBar", far, 0, 0, 10, 100, "#8", SBS_VERT);
    HWND near = addWindow("near", parent, 100, 0, 100, 100);
    addWindow("nearBar", near, 0, 0, 10, 100, "#8", SBS_VERT);
    HWND target = addWindow("target", parent, 200, 0, 100, 100);
    EXPECT_EQ(search(target, TRUE), farBar);
    // A bar directly among the parent's children ends the walk there.
    HWND direct = addWindow("direct", parent, 0, 200, 300, 10, "#8", SBS_VERT);
    HWND back = addWindow("back", parent, 0, 0, 1, 1);
    WinSetWindowPos(back, HWND_BOTTOM, 0, 0, 0, 0, SWP_ZORDER);
    EXPECT_EQ(search(target, TRUE), direct);
}

// Random trees, searched from every window for both axes and with two bounds (the desktop and
// a random window inside the tree): the linear search answers exactly what the literal walk
// answers. Where each answer lies is counted, so the trees are known to reach every case.
TEST(ScrollBarSearch, AnswersWhatTheLiteralWalkAnswersOnRandomTrees) {
    enum Case { None, OwnChild, ParentsChild, BelowASibling, FurtherUp, kCases };
    int seen[kCases] = {};
    std::mt19937 random(17);
    const char* classes[] = {"#8", "#8", "#80", "Pane", "#"};
    for (int tree = 0; tree < 300; ++tree) {
        host::sim::resetForeignWindows();
        std::vector<HWND> windows;
        const int count = 2 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            // Mostly near the newest windows, so both deep and wide shapes come up.
            HWND parent =
                windows.empty() || random() % 8 == 0
                    ? HWND_DESKTOP
                    : windows[windows.size() - 1 -
                              random() % std::min<size_t>(windows.size(), 1 + random() % 6)];
            HWND w = addWindow("w", parent, 0, 0, 10, 10, classes[random() % 5],
                               random() % 2 ? SBS_VERT : SBS_HORZ);
            windows.push_back(w);
        }
        const HWND bounds[] = {HWND_DESKTOP, windows[random() % windows.size()]};
        for (HWND bound : bounds)
            for (HWND target : windows)
                for (BOOL vertical : {TRUE, FALSE}) {
                    HWND parent = WinQueryWindow(target, QW_PARENT);
                    HWND expected = reference::searchScrollBar(bound, target, vertical, parent);
                    ASSERT_EQ(searchScrollBar(bound, target, vertical, parent), expected)
                        << "tree " << tree << " target " << target;
                    HWND owner = expected ? WinQueryWindow(expected, QW_PARENT) : 0;
                    seen[!expected                                    ? None
                         : owner == target                            ? OwnChild
                         : owner == parent                            ? ParentsChild
                         : WinQueryWindow(owner, QW_PARENT) == parent ? BelowASibling
                                                                      : FurtherUp]++;
                }
    }
    for (int c = 0; c < kCases; ++c)
        EXPECT_GT(seen[c], 0) << "case " << c << " never came up";
}

// A wide level is searched in time linear in its children: the bars of the last of 10,000
// siblings, found the way the climb finds them.
TEST(ScrollBarSearch, TenThousandSiblingsAnswerLikeTheWalk) {
    HWND frame = addWindow("frame", HWND_DESKTOP, 0, 0, 300, 300);
    HWND client = addWindow("client", frame, 0, 0, 300, 300);
    HWND target = 0;
    for (int i = 0; i < 10000; ++i)
        target = addWindow("pane", client, 0, 0, 10, 10);
    HWND vbar = addWindow("vbar", frame, 0, 0, 10, 300, "#8", SBS_VERT);
    EXPECT_EQ(search(target, TRUE), vbar);
    EXPECT_EQ(search(target, FALSE), 0u);
}

}  // namespace
