// What differs between compositor families: how input is made, how the screen is read, how
// our windows are put above everything, and who knows where the other programs' windows are.
// The core of the Wayland desktop (the connection, surfaces, buffers, the choice) talks only
// to these; wlr/ fills them for the wlroots compositors. A family that cannot do a part
// leaves it null, and the desktop says once that the actions needing it are not available.
//
// Coordinates here are the output's: origin at its top left, y down, in logical pels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/wayland/pending_answer.h"

struct wl_surface;

namespace host::wayland {

class Connection;

struct OutRect {
    int x = 0, y = 0, cx = 0, cy = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + cx && py < y + cy; }
    bool operator==(const OutRect&) const = default;
};

// Input as if from a device: the compositor sends it to the surface under its cursor.
class PointerInjector {
  public:
    virtual ~PointerInjector() = default;
    virtual void moveTo(int x, int y) = 0;
    // A relative motion of nothing: makes the compositor look again at what is under the
    // cursor (after one of our surfaces went away there, the window below has no pointer
    // focus until the next motion, and wheel steps meanwhile are lost).
    virtual void nudge() = 0;
    virtual void button(std::uint32_t code, bool pressed) = 0;
    // One wheel step on an axis (vertical or horizontal); -1 is up or left.
    virtual void wheelStep(bool vertical, int direction) = 0;
};

// Reads a rectangle of the output as it is shown, our surfaces included; rows top to bottom,
// 0x00RRGGBB. False when the compositor failed it or did not answer in time.
class ScreenCapture {
  public:
    virtual ~ScreenCapture() = default;
    virtual bool capture(const OutRect& area, std::vector<std::uint32_t>& out) = 0;
};

// Our top-level windows above every other window, placed where we say.
class OverlaySurface {
  public:
    virtual ~OverlaySurface() = default;
    virtual void place(const OutRect& where) = 0;  // takes effect with the surface's commit
    virtual bool configured() const = 0;           // a buffer may be attached
    virtual bool closed() const = 0;               // the compositor took it away (its output went)
};

class OverlayShell {
  public:
    virtual ~OverlayShell() = default;
    // wholeOutput: the surface covers the output whatever place() says, and gets one buffer,
    // once configured (configures after that go unanswered).
    virtual std::unique_ptr<OverlaySurface> make(wl_surface* surface, const char* role,
                                                 bool wholeOutput) = 0;
};

// Another program's window as the window manager knows it.
struct ForeignWindow {
    std::uint64_t id = 0;
    std::string appId;  // the Wayland app id, or the X class of an XWayland window
    std::string title;
    OutRect rect;
    bool floating = false;
};

// The window list asked for and not yet read.
class WindowsRequest : public PendingAnswer {
  public:
    // Once the answer is whole: the visible windows, front to back; nullopt when it failed.
    virtual std::optional<std::vector<ForeignWindow>> take() = 0;
};

class WindowManager {
  public:
    virtual ~WindowManager() = default;
    // The visible windows, front to back; nullopt when the manager does not answer.
    virtual std::optional<std::vector<ForeignWindow>> windows() = 0;
    // Asks for the list without waiting for it, so that another wait runs beside it; null
    // where the manager cannot (windows() then asks and waits).
    virtual std::unique_ptr<WindowsRequest> requestWindows() { return nullptr; }
    // Lets the window have a place of its own (a tiling manager's window floats); its size
    // may change, so it is read again before a move.
    virtual bool makeMovable(std::uint64_t id, std::string& error) = 0;
    // Puts the window's top-left corner at x, y; false with the reason when refused.
    virtual bool move(std::uint64_t id, int x, int y, std::string& error) = 0;
    virtual bool raise(std::uint64_t id, std::string& error) = 0;
};

// Where the cursor is, from a compositor that can say (KWin's scripts). Without one the
// desktop finds it with a transparent overlay shown for a moment.
class PointerLocator {
  public:
    virtual ~PointerLocator() = default;
    virtual bool position(int& x, int& y) = 0;
};

struct Family {
    std::string name;  // for the start-up line and the status
    std::unique_ptr<PointerInjector> pointer;
    std::unique_ptr<PointerLocator> locator;  // may be null
    std::unique_ptr<ScreenCapture> capture;
    std::unique_ptr<OverlayShell> overlay;
    std::unique_ptr<WindowManager> windows;
    std::vector<std::string> missing;  // a sentence for each part the compositor lacks
};

}  // namespace host::wayland
