// The scroll-bar search as first written: the walk followed literally, every one-level-down
// search climbing through the stopping level again. Quadratic in a level's children; kept as
// the reference the linear search is compared with, in the tests and the benchmark.
#pragma once

#include <cstring>

#include "host/window.h"

namespace reference {

inline bool isScrollBar(HWND c, BOOL vertical) {
    char name[4];
    if (WinQueryClassName(c, sizeof name, name) == 0 || std::strcmp(name, "#8") != 0)
        return false;
    bool vert = (WinQueryWindowULong(c, QWL_STYLE) & SBS_VERT) != 0;
    return vert == (vertical != 0);
}

inline HWND searchScrollBar(HWND desktopWindow, HWND h, BOOL vertical, HWND stopAt) {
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

}  // namespace reference
