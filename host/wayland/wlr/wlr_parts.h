// The parts of the wlroots family, each from its own protocol; null when not offered.
// Called with the connection's lock held.
#pragma once

#include <memory>

#include "host/wayland/family.h"

namespace host::wayland::wlr {

std::unique_ptr<PointerInjector> makeVirtualPointer(Connection& c);
std::unique_ptr<ScreenCapture> makeScreencopy(Connection& c);
std::unique_ptr<OverlayShell> makeLayerShell(Connection& c);
// sway's own window manager, over the IPC socket named by $SWAYSOCK; null without one.
std::unique_ptr<WindowManager> makeSwayWindows(std::string& why);

}  // namespace host::wayland::wlr
