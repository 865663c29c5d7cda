// A private Xorg in the guest: the dummy video driver and libinput for input, so uinput
// devices reach it through udev hot-plugging exactly as a real mouse does. Runs as root (the
// guest tests do); its display number is read from -displayfd.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <string>

namespace guest {

class XorgServer {
  public:
    XorgServer();
    ~XorgServer();
    XorgServer(const XorgServer&) = delete;
    XorgServer& operator=(const XorgServer&) = delete;

    bool ok() const { return display_ != nullptr; }
    const std::string& name() const { return name_; }  // ":N"
    Display* display() const { return display_; }
    std::string log() const;
    double startSeconds() const { return startSeconds_; }

    // True once X lists an input device of this name (it hot-plugged it).
    bool waitForDevice(const std::string& deviceName,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    void pointer(int& x, int& y);

  private:
    std::string folder_;
    std::string name_;
    pid_t pid_ = -1;
    Display* display_ = nullptr;
    double startSeconds_ = 0;
};

// A top-level window of its own covering the screen, with the pointer in it, that counts the
// wheel buttons it is sent.
class WheelWindow {
  public:
    explicit WheelWindow(Display* display);
    ~WheelWindow();
    // Waits for the next press of a wheel button (4 to 7); 0 when none came in time.
    int nextWheelButton(std::chrono::milliseconds limit = std::chrono::seconds(3));

  private:
    Display* display_;
    Window window_;
};

}  // namespace guest
