// Interim: until the window module tells graphics about our windows, none are known.
#include "host/window_view.h"

namespace host::gfx {

bool ourWindowRect(HWND, RECTL&) {
    return false;
}
std::vector<WindowPlace> visibleWindowsBottomUp() {
    return {};
}
void windowPainted(HWND) {}

}  // namespace host::gfx
