// The Wayland desktop backend: the output, the cursor and other programs' windows of a
// Wayland compositor, and our top-level windows shown above them. What each compositor
// family offers differs (family.h); what this one lacks is said once at start. Host code only.
#pragma once

#include <string>
#include <vector>

#include "host/win/desktop.h"

namespace host::wayland {

// Whether the display answers (empty: $WAYLAND_DISPLAY).
bool displayAnswers(const std::string& display);

// Opens the desktop on the display (empty: $WAYLAND_DISPLAY) and starts its service thread;
// null, with a sentence in error, when the display does not answer or lacks the core
// globals. Says on standard error, once, each action the compositor cannot serve.
Desktop* openDesktop(const std::string& display, std::string& error);

// The family of compositors the desktop last opened runs on ("KDE, KWin"), for the start-up
// line; empty before one was opened.
std::string openedFamily();

// Stops the service thread and disconnects (tests, before their compositor ends). The
// desktop must not be used afterwards.
void closeDesktop(Desktop* desktop);

// Wheel steps one scroll page makes (the "PageClicks" machine setting, default 3).
void setPageClicks(Desktop* desktop, int clicks);

// Whether the compositor lets us send wheel steps of our own (a virtual pointer or its
// family's like); where it does not, the virtual wheel service is the way.
bool hasWheel(Desktop* desktop);

// What a compositor offers, as a short connection finds it: its family's name and a
// sentence for each action it cannot serve. False with the reason when it does not answer.
bool probeCompositor(const std::string& display, std::string& family,
                     std::vector<std::string>& missing, std::string& error);

}  // namespace host::wayland
