// The simulated desktop: a screen of a set size (1024 x 768 unless changed), a mouse pointer
// that tests place, and the event log as the record of what reached it. This is the test
// API; the window system reaches it through host/win/desktop.h.
//
// Records: "own-window" {hwnd, x, y, cx, cy, showing} when one of our top-level windows
// changes, "own-window-destroyed" {hwnd}, "track" {result, x, y, cx, cy} for WinTrackRect.
//
// Foreign windows (other programs' windows, handle tag 0) lie behind our own top-level
// windows. What reaches them is recorded with the window's handle and name: "post" and
// "send" {hwnd, window, msg, mp1, mp2} (sends answer 0), "move" {hwnd, window, x, y, cx, cy}
// for a move or resize, "raise" / "lower" {hwnd, window} and "zorder" {hwnd, window, behind}
// for z-order changes, "show" {hwnd, window, visible}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/types.h"

namespace host::sim {

void setScreenSize(LONG cx, LONG cy);
void setPointerPos(LONG x, LONG y);  // desktop coordinates; starts at the screen's centre

// WinTrackRect answers FALSE (the user cancelled) unless a move is scripted: then it moves
// the tracking rectangle by (dx, dy), kept inside the boundary, and answers TRUE.
void scriptTrackMove(std::optional<POINTL> offset);

struct ForeignWindowSpec {
    HWND parent = HWND_DESKTOP;  // the desktop or a foreign window
    HWND owner = 0;
    USHORT id = 0;
    std::string className;              // "#8" is the scroll-bar class
    ULONG style = 0;                    // SBS_VERT ...; visibility is the flag below
    LONG x = 0, y = 0, cx = 0, cy = 0;  // relative to the parent
    std::string name;                   // names the window in the event log
    std::uint32_t rgb = 0xC0C0C0;       // what it shows on the screen, 0x00RRGGBB
    bool visible = true;
};

// A new foreign window in front of its siblings; 0 for a parent that is neither the desktop
// nor a live foreign window.
HWND addForeignWindow(const ForeignWindowSpec& desc);
// Closes a foreign window and its children: later calls on them fail.
bool closeForeignWindow(HWND hwnd);
// The foreign children of the desktop or of a foreign window, front to back.
std::vector<HWND> foreignWindows(HWND parent = HWND_DESKTOP);
void resetForeignWindows();
// How often the window system has asked for the foreign window at a point (a lookup that one
// of our own windows answered first is not counted).
ULONG foreignHitTests();
// How often the pointer's position has been asked (on a real display, a round trip each).
ULONG pointerQueries();

}  // namespace host::sim
