// A Wayland window of the test's own, on a connection of its own: an xdg-shell toplevel
// filled with a pattern in which every pel names its place on the output, and a log of the
// button presses the pointer makes on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct wl_display;

namespace sway {

// 24 bits are enough for an output of 1280 x 800.
constexpr std::uint32_t pattern(int x, int y) {
    return (static_cast<std::uint32_t>(x) << 12) | static_cast<std::uint32_t>(y);
}

class TestWindow {
  public:
    struct Press {
        int x, y;  // surface-local, y down
        std::uint32_t button;
    };

    ~TestWindow();
    // Connects to the socket and shows the window under appId; false with the reason.
    bool show(const std::string& socket, const std::string& appId, std::string& why);
    std::vector<Press> presses();
    // Wheel steps that reached the window (axis events), counted as they come.
    int axisEvents() const;
    // Times the pointer left the window (a surface shown over it takes the pointer away).
    int pointerLeaves() const;
    // The user's own mouse, one more pointing device of the seat (a virtual pointer on this
    // connection): moves the cursor to an output point, or clicks there.
    void mouseTo(int x, int y);
    void click(std::uint32_t button);
    void wheel();  // one step down
    // The size sway gave it, once it has painted it.
    int width() const { return width_; }
    int height() const { return height_; }

    struct State;

  private:
    State* s_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> width_{0}, height_{0};
};

}  // namespace sway
