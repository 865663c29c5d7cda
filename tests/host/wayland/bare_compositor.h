// A compositor of the test's own that offers only the core globals (compositor, shm, one
// seat without devices, one output) and none of a family's protocols: what a user meets on a
// compositor that lets clients do nothing beyond their own windows.
#pragma once

#include <atomic>
#include <string>
#include <thread>

struct wl_display;

namespace sway {

class BareCompositor {
  public:
    ~BareCompositor();
    // Listens on a socket in dir; false with the reason.
    bool start(const std::string& dir, std::string& why);
    const std::string& socket() const { return socket_; }

  private:
    wl_display* display_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::string socket_;
};

}  // namespace sway
