// The desktop the end-to-end benchmark works on: a private Xvfb at 1920 x 1080 (its display
// read from -displayfd), openbox managing it, and an xterm holding 20,000 lines of scrollback
// with the pointer over it; plus what the benchmark needs around it: child processes that die
// with the benchmark, their CPU, and a listener that timestamps wheel clicks and counts the
// moves of 200 x 200 windows as the X server sends them out.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace end_to_end {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Starts a program with its output thrown away, in a process group of its own, killed when
// the benchmark ends however it ends. env: extra "NAME=value" entries.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
            int keepFd = -1);
// Ends a child: SIGTERM, then SIGKILL after boundMs.
void stopChild(pid_t pid, int boundMs = 3000);
// What every thread of a live process has used so far: nanoseconds of CPU, and the times a
// thread was put on a CPU (for a thread that sleeps between short tasks, its wake-ups).
struct CpuUse {
    long long ns = 0, runs = 0;
    CpuUse operator-(const CpuUse& o) const { return {ns - o.ns, runs - o.runs}; }
};
CpuUse cpuUse(pid_t pid);

class Desktop {
  public:
    Desktop() = default;
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // False, with the reason, when a program is missing or something does not come up.
    bool start(std::string& why);
    const std::string& name() const { return name_; }
    pid_t xServer() const { return xvfb_; }
    Display* display() const { return display_; }

  private:
    pid_t xvfb_ = -1, manager_ = -1, terminal_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// A connection of its own that watches the root: the arrival time of every wheel button press
// (XInput2 raw events, whoever sent them) and the ConfigureNotify of every 200 x 200 child of
// the root (a lens frame moves its window once).
class Listener {
  public:
    bool start(const std::string& display, std::string& why);
    ~Listener();

    std::vector<Clock::time_point> clicks();  // all so far, in order
    std::size_t clickCount();
    // The times of the moves of 200 x 200 windows between from and to.
    std::vector<Clock::time_point> lensMoves(Clock::time_point from, Clock::time_point to);
    // Waits until more than `count` clicks have arrived or `until` passes.
    bool waitClicks(std::size_t count, Clock::time_point until);

  private:
    void run();

    Display* d_ = nullptr;
    int opcode_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<Clock::time_point> clicks_;
    std::vector<Clock::time_point> lensMoves_;
};

}  // namespace end_to_end
