// Graphics' view of our windows, asked of the window module.
#include "host/graphics/window_view.h"

#include <mutex>

#include "host/graphics/graphics_state.h"
#include "host/win/window_internal.h"

namespace host::gfx {
namespace {

// Backing stores exist only for windows graphics has been asked about, so listening from the
// first question on is early enough.
void listenForDestruction() {
    static std::once_flag once;
    std::call_once(once, [] { win::addDestroyListener([](HWND hwnd) { dropWindow(hwnd); }); });
}

}  // namespace

bool ourWindowRect(HWND hwnd, RECTL& rect) {
    listenForDestruction();
    return win::isOwnWindow(hwnd) && win::windowRectOnDesktop(hwnd, &rect);
}

std::vector<WindowPlace> visibleWindowsBottomUp() {
    listenForDestruction();
    std::vector<WindowPlace> places;
    for (HWND hwnd : win::visibleTopLevelWindows()) {
        RECTL rect;
        if (win::windowRectOnDesktop(hwnd, &rect))
            places.push_back({hwnd, rect});
    }
    return places;
}

void windowPainted(HWND hwnd) {
    win::markValid(hwnd);
}

}  // namespace host::gfx
