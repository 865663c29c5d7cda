#include "host/wayland/session/wheel_steps.h"

namespace host::wayland {

std::optional<WheelSteps> wheelSteps(ULONG msg, MPARAM mp2, int pageClicks) {
    const USHORT command = USHORT2FROMMP(mp2);
    if ((msg != WM_VSCROLL && msg != WM_HSCROLL) || command < SB_LINEUP || command > SB_PAGEDOWN)
        return std::nullopt;
    // SB_LINEUP and SB_LINELEFT share a number, as do the page commands: up and left.
    const bool towardStart = command == SB_LINEUP || command == SB_PAGEUP;
    const int size = command >= SB_PAGEUP ? pageClicks : 1;
    return WheelSteps{msg == WM_VSCROLL, towardStart ? -size : size};
}

}  // namespace host::wayland
