// The simulated desktop: a screen of a set size (1024 x 768 unless changed), a mouse pointer
// that tests place, and the event log as the record of what reached it. This is the test
// API; the window system reaches it through host/desktop.h.
//
// Records: "own-window" {hwnd, x, y, cx, cy, showing} when one of our top-level windows
// changes, "own-window-destroyed" {hwnd}, "track" {result, x, y, cx, cy} for WinTrackRect.
#pragma once

#include <optional>

#include "host/types.h"

namespace host::sim {

void setScreenSize(LONG cx, LONG cy);
void setPointerPos(LONG x, LONG y);  // desktop coordinates; starts at the screen's centre

// WinTrackRect answers FALSE (the user cancelled) unless a move is scripted: then it moves
// the tracking rectangle by (dx, dy), kept inside the boundary, and answers TRUE.
void scriptTrackMove(std::optional<POINTL> offset);

}  // namespace host::sim
