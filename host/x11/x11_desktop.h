// The X11 desktop backend: the screen, the pointer and other programs' windows of a real X
// display, and our top-level windows shown on it as override-redirect windows. Host code only.
#pragma once

#include <memory>
#include <string>

#include "host/devices/tone_backend.h"
#include "host/win/desktop.h"

namespace host::x11 {

// Whether the display answers (a connection opened and closed at once).
bool displayAnswers(const std::string& display);

// What the X11 desktop cannot do in a Wayland session, said when it refuses one.
inline constexpr const char* kXWaylandLimits =
    "there X clients cannot see the Wayland windows under the pointer or read the screen, and "
    "the Wayland compositor moves the windows, so the X11 desktop would scroll the wrong window, "
    "show a black lens and report moves that are never made";

// Opens the desktop on the display (empty: $DISPLAY) and starts its service thread; null,
// with a sentence in error, when the display does not answer or lacks what we need.
Desktop* openDesktop(const std::string& display, std::string& error);

// Stops the service thread and closes the connection (tests, before their X server ends).
// The desktop must not be used afterwards.
void closeDesktop(Desktop* desktop);

// Tones as the display's bell (the console's tones when desktop is not the X11 one).
std::unique_ptr<ToneBackend> makeBell(Desktop& desktop);

// Whether our windows are drawn on a connection of their own (false: the display refused a
// second one, and they are drawn on the main connection).
bool drawsApart(Desktop* desktop);

// Wheel clicks one scroll page makes (the "PageClicks" machine setting, default 3).
void setPageClicks(Desktop* desktop, int clicks);

}  // namespace host::x11
