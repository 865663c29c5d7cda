#include "host/wayland/wlr/wlr_family.h"

#include "host/wayland/wlr/wlr_parts.h"

namespace host::wayland::wlr {

Family makeFamily(Connection& c) {
    Family f;
    f.name = "wlroots";
    f.pointer = makeVirtualPointer(c);
    if (!f.pointer)
        f.missing.push_back(
            "scrolling, click replay and pointer moves are not available: the compositor "
            "offers no virtual pointer (zwlr_virtual_pointer_manager_v1)");
    f.overlay = makeLayerShell(c);
    if (!f.overlay)
        f.missing.push_back(
            "the lens and the pointer position are not available: the compositor offers no "
            "layer shell (zwlr_layer_shell_v1)");
    f.capture = makeScreencopy(c);
    if (!f.capture)
        f.missing.push_back(
            "the lens shows nothing: the compositor offers no screen copy "
            "(zwlr_screencopy_manager_v1)");
    std::string why;
    f.windows = makeSwayWindows(why);
    if (f.windows)
        f.name = "wlroots, sway";
    else
        f.missing.push_back("moving windows is not available and every window is one: " + why);
    return f;
}

}  // namespace host::wayland::wlr
