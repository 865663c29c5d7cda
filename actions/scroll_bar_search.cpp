#include "actions/scroll_bar_search.h"

#include <cstring>

#include "host/window.h"

namespace {

bool isScrollBar(HWND c, BOOL vertical) {
    char name[4];
    if (WinQueryClassName(c, sizeof name, name) == 0 || std::strcmp(name, "#8") != 0)
        return false;
    bool vert = (WinQueryWindowULong(c, QWL_STYLE) & SBS_VERT) != 0;
    return vert == (vertical != 0);
}

// The first matching bar among h's immediate children, in enumeration order, or 0.
HWND firstBarChild(HWND h, BOOL vertical) {
    HWND found = 0;
    HENUM henum = WinBeginEnumWindows(h);
    for (HWND c; (c = WinGetNextWindow(henum)) != 0;)
        if (isScrollBar(c, vertical)) {
            found = c;
            break;
        }
    WinEndEnumWindows(henum);
    return found;
}

// The first ancestor-or-self of h below desktopWindow with a matching bar among its children
// gives the result: what the search answers for a window at no stopping level.
HWND climb(HWND desktopWindow, HWND h, BOOL vertical) {
    for (; h != 0 && h != desktopWindow; h = WinQueryWindow(h, QW_PARENT))
        if (HWND bar = firstBarChild(h, vertical))
            return bar;
    return 0;
}

}  // namespace

// The walk as a loop. At the stopping level a child's one-level-down search finds its own bar
// if it has one; otherwise it climbs through the stopping level (which, holding no bar among
// its children, passes it on) and beyond. That climb is the same for every child and is made
// once, so a level of n children costs n walks of their children rather than n climbs.
HWND searchScrollBar(HWND desktopWindow, HWND h, BOOL vertical, HWND stopAt) {
    for (; h != 0 && h != desktopWindow; h = WinQueryWindow(h, QW_PARENT)) {
        if (h != stopAt) {
            if (HWND bar = firstBarChild(h, vertical))
                return bar;
            continue;
        }
        // The last child whose search finds anything wins; a bar among the children ends it.
        HWND deep = 0;
        bool lastClimbs = false;  // the last child searched had no bar of its own
        HENUM henum = WinBeginEnumWindows(h);
        for (HWND c; (c = WinGetNextWindow(henum)) != 0;) {
            if (isScrollBar(c, vertical)) {
                WinEndEnumWindows(henum);
                return c;
            }
            if (c == desktopWindow)
                continue;  // the bound itself finds nothing
            if (HWND own = firstBarChild(c, vertical)) {
                deep = own;
                lastClimbs = false;
            } else {
                lastClimbs = true;
            }
        }
        WinEndEnumWindows(henum);
        HWND up = 0;
        if (lastClimbs || deep == 0)
            up = climb(desktopWindow, WinQueryWindow(h, QW_PARENT), vertical);
        if (lastClimbs && up)
            return up;
        return deep ? deep : up;
    }
    return 0;
}

bool searchTargetBars(HWND desktopWindow, HWND target, ScrollBarRef vert, ScrollBarRef horz) {
    HWND parent = WinQueryWindow(target, QW_PARENT);
    auto search = [&](ScrollBarRef axis, BOOL vertical) {
        axis.bar = searchScrollBar(desktopWindow, target, vertical, parent);
        if (axis.bar) {
            axis.owner = WinQueryWindow(axis.bar, QW_OWNER);
            axis.id = WinQueryWindowUShort(axis.bar, QWS_ID);
        }
    };
    search(vert, TRUE);
    search(horz, FALSE);
    return vert.bar == 0 && horz.bar == 0;
}

HWND pointerTargetFor(POINTL& lookupPos, HWND& pointerTarget) {
    POINTL pos{0, 0};
    WinQueryPointerPos(HWND_DESKTOP, &pos);
    // A target that has closed under a resting pointer is looked up again: its handle names
    // no window any more, and every post to it would go nowhere until the pointer moved.
    const bool gone = pointerTarget != 0 && !WinIsWindow(0, pointerTarget);
    if (gone || pos.x != lookupPos.x || pos.y != lookupPos.y) {
        pointerTarget = WinWindowFromPoint(HWND_DESKTOP, &pos, TRUE);
        lookupPos = pos;
    }
    return pointerTarget;
}
