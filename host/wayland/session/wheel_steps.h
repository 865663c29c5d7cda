// A scroll message the program posts, as wheel detents on one axis: a line is one detent, a
// page PageClicks detents, as on the X11 desktop. Host code only.
#pragma once

#include <optional>

#include "host/types.h"

namespace host::wayland {

struct WheelSteps {
    bool vertical = true;
    int detents = 0;  // positive scrolls down or right
};

// Empty for a message that is not a line or page scroll (SB_ENDSCROLL, the slider ...).
std::optional<WheelSteps> wheelSteps(ULONG msg, MPARAM mp2, int pageClicks);

}  // namespace host::wayland
