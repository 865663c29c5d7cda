// The message box's window: a top-level window with the caption as its title, the text
// wrapped into lines and one Cancel button centred at the bottom. Host code only.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "host/x11/coords.h"

namespace host::x11 {

constexpr int kBoxMargin = 14;
constexpr int kBoxTextWidth = 480;  // lines wrap here
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 28;

// Breaks the text at its line ends and, where a line is wider than width, at the last space
// that fits (a word wider than width on its own is broken where it must be).
std::vector<std::string> wrapText(const std::string& text, int width,
                                  const std::function<int(const std::string&)>& measure);

struct MessageBoxWindow {
    ::Window xid = 0;
    std::vector<std::string> lines;
    int cx = 0, cy = 0;
    XRect button{};
    bool pressed = false;  // the button went down inside it
    int answered = -1;     // an eventfd, written once the box is answered or taken down
    ~MessageBoxWindow();
};

}  // namespace host::x11
