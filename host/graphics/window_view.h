// What graphics needs to know about our own windows, asked of the window module. The first
// call also arranges for a destroyed window's backing store to be freed. Call these
// without the graphics lock held: the window module may call back into graphics (a window's
// destruction frees its backing store) while holding its own lock.
#pragma once

#include <vector>

#include "host/types.h"

namespace host::gfx {

struct WindowPlace {
    HWND hwnd;
    RECTL rect;  // desktop coordinates
};

// The window's rectangle in desktop coordinates; false when hwnd is not one of our windows.
bool ourWindowRect(HWND hwnd, RECTL& rect);

// Our visible top-level windows, bottom of the z-order first.
std::vector<WindowPlace> visibleWindowsBottomUp();

// The window has been painted: it no longer needs WM_PAINT.
void windowPainted(HWND hwnd);

}  // namespace host::gfx
