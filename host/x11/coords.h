// The one place where X coordinates (origin at the top left of the screen, y down) and desktop
// coordinates (origin at the bottom left, y up) meet. screenHeight is the root's height.
#pragma once

#include "host/types.h"

namespace host::x11 {

struct XRect {
    int x, y;         // top-left corner, X coordinates
    unsigned cx, cy;  // size
};

// A pel's row flips; a rectangle's bottom edge becomes its top.
constexpr POINTL toDesktop(int x, int y, LONG screenHeight) {
    return {x, screenHeight - 1 - y};
}
constexpr POINTL toX(POINTL p, LONG screenHeight) {
    return {p.x, screenHeight - 1 - p.y};
}
constexpr RECTL toDesktop(const XRect& r, LONG screenHeight) {
    return {r.x, screenHeight - (r.y + static_cast<LONG>(r.cy)), r.x + static_cast<LONG>(r.cx),
            screenHeight - r.y};
}
constexpr XRect toX(const RECTL& r, LONG screenHeight) {
    return {static_cast<int>(r.xLeft), static_cast<int>(screenHeight - r.yTop),
            static_cast<unsigned>(r.xRight - r.xLeft), static_cast<unsigned>(r.yTop - r.yBottom)};
}

}  // namespace host::x11
