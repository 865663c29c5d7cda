#include "actions/scroll_bar_search.h"

#include <gtest/gtest.h>

#include "host/window.h"
#include "tests/support/foreign_desktop.h"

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

}  // namespace
