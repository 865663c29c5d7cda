// Where the lens takes its picture from: for a lens cx x cy pels at magnification z + 1, the
// source is sw x sh pels, and (ox, oy) is the source's offset inside the lens, which centres
// it. Integer divisions cut toward zero, so odd sizes lose at most a pel.
#pragma once

#include "host/types.h"

struct LensGeometry {
    LONG sw;  // source width
    LONG sh;  // source height
    LONG ox;  // centre offset, lens coordinates
    LONG oy;
    LONG factor;  // the magnification, z + 1
};

constexpr LensGeometry lensGeometry(LONG cx, LONG cy, LONG zoomLevel) {
    const LONG factor = zoomLevel + 1;
    return {cx / factor, cy / factor, cx / 2 - cx / (2 * factor), cy / 2 - cy / (2 * factor),
            factor};
}
