// The pointer GNOME lets a client drive: wheel steps, buttons and motion through a remote
// desktop session, either mutter's own interface or the desktop portal's. Neither has a way
// to place the pointer without a screen cast linked to the session, so a move pushes it into
// the top-left corner, where the layout clamps it, and goes on from there: mutter moves a
// remote pointer by exactly what it is told. Host code only.
#pragma once

#include <cstdint>
#include <string>

namespace host::wayland::mutter {

class RemotePointer {
  public:
    virtual ~RemotePointer() = default;
    // Wheel steps on one axis: positive scrolls down or right.
    virtual bool scroll(bool vertical, int steps, std::string& error) = 0;
    virtual bool moveBy(double dx, double dy, std::string& error) = 0;
    virtual bool button(std::uint32_t code, bool pressed, std::string& error) = 0;

    // Places the pointer at (x, y), pixels from the top left of a layout of width x height.
    bool moveTo(int x, int y, int width, int height, std::string& error) {
        return moveBy(-2.0 * width - 1, -2.0 * height - 1, error) && moveBy(x, y, error);
    }
};

}  // namespace host::wayland::mutter
