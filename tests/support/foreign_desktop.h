// Helpers for tests that work on the simulated desktop's foreign windows: making them, and
// reading back the posts and tones the event log recorded.
#pragma once

#include <string>
#include <vector>

#include "host/types.h"

namespace deskfix {

// A visible foreign window; the position is relative to the parent.
HWND addWindow(const std::string& name, HWND parent, LONG x, LONG y, LONG cx, LONG cy,
               const std::string& className = "Frame", ULONG style = 0, USHORT id = 0,
               HWND owner = 0);

// A frame at (x, y) with a client filling it, and in the client a vertical and a horizontal
// scroll bar (ids 7 and 8) owned by the client. Either bar may be left out.
struct Editor {
    HWND frame = 0, client = 0, vbar = 0, hbar = 0;
};
Editor addEditor(const std::string& name, LONG x, LONG y, bool vertical = true,
                 bool horizontal = true);

struct Post {
    std::string window;
    ULONG msg;
    ULONG mp1;
    ULONG mp2;
    bool operator==(const Post&) const = default;
};
std::vector<Post> posts();  // every "post" the log holds, oldest first

struct Tone {
    ULONG frequency;
    ULONG duration;
    bool operator==(const Tone&) const = default;
};
std::vector<Tone> tones();

}  // namespace deskfix
