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

}  // namespace

HWND searchScrollBar(HWND desktopWindow, HWND h, BOOL vertical, HWND stopAt) {
    if (h == 0 || h == desktopWindow)
        return 0;
    HWND deep = 0;
    HENUM henum = WinBeginEnumWindows(h);
    for (HWND c; (c = WinGetNextWindow(henum)) != 0;) {
        if (isScrollBar(c, vertical)) {
            WinEndEnumWindows(henum);
            return c;
        }
        if (stopAt == h)
            if (HWND r = searchScrollBar(desktopWindow, c, vertical, 0))
                deep = r;
    }
    WinEndEnumWindows(henum);
    if (deep)
        return deep;
    return searchScrollBar(desktopWindow, WinQueryWindow(h, QW_PARENT), vertical, stopAt);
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
    if (pos.x != lookupPos.x || pos.y != lookupPos.y) {
        pointerTarget = WinWindowFromPoint(HWND_DESKTOP, &pos, TRUE);
        lookupPos = pos;
    }
    return pointerTarget;
}
