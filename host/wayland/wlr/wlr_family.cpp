/*
 * Builds the wlroots family's parts or only reports on them. Both functions start from the plain
 * wlroots name and go through the same parts in the same order: pointer, overlay, capture,
 * windows. A part that is absent adds one sentence to missing, and the shared constants keep the
 * wording the same in both. They differ in how they find out: makeFamily creates each part, while
 * describeFamily looks at the offered globals.
 */
#include "host/wayland/wlr/wlr_family.h"

#include "host/wayland/connection.h"
#include "host/wayland/wlr/wlr_parts.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

// The protocol names an argument "namespace", which C++ reserves.
#define namespace role_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace host::wayland::wlr {
namespace {

constexpr char kNoPointer[] =
    "scrolling, click replay and pointer moves are not available: the compositor offers no "
    "virtual pointer (zwlr_virtual_pointer_manager_v1)";
constexpr char kNoLayer[] =
    "the lens and the pointer position are not available: the compositor offers no layer "
    "shell (zwlr_layer_shell_v1)";
constexpr char kNoCopy[] =
    "the lens shows nothing: the compositor offers no screen copy "
    "(zwlr_screencopy_manager_v1)";

std::string noWindows(const std::string& why) {
    return "moving windows is not available and the whole screen is one window: " + why;
}

}  // namespace

Family makeFamily(Connection& c) {
    Family f;
    f.name = "wlroots";
    if (!(f.pointer = makeVirtualPointer(c)))
        f.missing.push_back(kNoPointer);
    if (!(f.overlay = makeLayerShell(c)))
        f.missing.push_back(kNoLayer);
    if (!(f.capture = makeScreencopy(c)))
        f.missing.push_back(kNoCopy);
    std::string why;
    // Sway's window manager is the one part that also changes the name, since it shows which
    // compositor is running.
    if ((f.windows = makeSwayWindows(why)))
        f.name = "wlroots, sway";
    else
        f.missing.push_back(noWindows(why));
    return f;
}

Family describeFamily(const Connection& c) {
    Family f;
    f.name = "wlroots";
    if (!c.offeredVersion(zwlr_virtual_pointer_manager_v1_interface.name))
        f.missing.push_back(kNoPointer);
    if (!c.offeredVersion(zwlr_layer_shell_v1_interface.name))
        f.missing.push_back(kNoLayer);
    if (!c.offeredVersion(zwlr_screencopy_manager_v1_interface.name))
        f.missing.push_back(kNoCopy);
    // Sway's windows come over its IPC socket, not from a Wayland global, so the probe has to make
    // the manager. The temporary is destroyed once the condition is tested.
    std::string why;
    if (makeSwayWindows(why))
        f.name = "wlroots, sway";
    else
        f.missing.push_back(noWindows(why));
    return f;
}

}  // namespace host::wayland::wlr
