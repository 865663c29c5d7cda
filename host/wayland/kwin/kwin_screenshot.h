// Screen reads on KWin through its screenshot service on the session bus: one call per
// region, the pels coming back through a pipe. KWin answers only an executable whose desktop
// file lists org.kde.KWin.ScreenShot2 in X-KDE-DBUS-Restricted-Interfaces. Host code only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/wayland/session/session_bus.h"

namespace host::wayland::kwin {

// A region in compositor coordinates (pixels from the top left).
struct Region {
    int x = 0, y = 0, width = 0, height = 0;
};

// Reads region into pels, width x height of 0x00RRGGBB, top row first. False with the
// reason (refused, a region off every output, a format we cannot read) in error.
bool captureRegion(SessionBus& bus, const Region& region, std::vector<std::uint32_t>& pels,
                   std::string& error);

// Turns rows of a picture KWin sent into 0x00RRGGBB; false for a format it never sends.
// format is the picture's layout as KWin names it (32-bit words ARGB, or bytes RGBA).
bool decodeRows(const std::uint8_t* data, int width, int height, int stride, int format,
                std::vector<std::uint32_t>& pels);

}  // namespace host::wayland::kwin
