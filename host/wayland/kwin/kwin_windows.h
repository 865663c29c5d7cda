// Windows and the pointer on KWin, through its scripts: the pointer position, the windows in
// stacking order, a move read back from KWin, a raise. Positions are compositor coordinates:
// pixels from the top left of the layout, a window's frame included. Host code only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/wayland/kwin/kwin_scripts.h"

namespace host::wayland::kwin {

struct KWinWindow {
    std::string id;  // KWin's own id for the window, stable while it lives
    std::string caption;
    std::string resourceClass;
    int pid = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

struct KWinView {
    int pointerX = 0, pointerY = 0;
    std::vector<KWinWindow> windows;  // ordinary windows and dialogs shown now, topmost first
    // The topmost window at a point, or none.
    std::optional<KWinWindow> windowAt(int x, int y) const;
};

// The pointer and the windows, in one script.
bool queryView(KWinScripts& scripts, KWinView& view, std::string& error);

// The pointer alone: a shorter script than the whole view.
bool pointerPosition(KWinScripts& scripts, int& x, int& y, std::string& error);

// Moves the window's frame to (x, y), raising it when raise is set, and reads back where KWin
// put it. False when the window is gone or KWin would not move it.
bool moveWindow(KWinScripts& scripts, const std::string& id, int x, int y, bool raise,
                KWinWindow& after, std::string& error);

// Brings the window to the front; KWin raises a window by activating it, which also gives it
// the keyboard.
bool raiseWindow(KWinScripts& scripts, const std::string& id, std::string& error);

}  // namespace host::wayland::kwin
