// A private X server for a test: Xvfb on a display it picks itself (-displayfd), the X
// clients the test starts on it, and a connection of the test's own to look at the result.
// Everything it started is stopped when it goes. Waits are bounded and generous, never
// timed assertions: a loaded machine only makes them slower.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xvfb {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

class Server {
  public:
    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // False, with the reason, when Xvfb is not installed or does not come up.
    // screens: how many X screens it has (":N.0", ":N.1" ...), each kWidth x kHeight.
    bool start(std::string& why, int screens = 1);
    const std::string& name() const { return name_; }  // ":N"
    Display* display() const { return display_; }      // the test's own connection

    // Starts an X client on this display (standard output and error to /dev/null).
    pid_t spawn(const std::vector<std::string>& argv);
    // Ends one client it started, and waits for it.
    void end(pid_t pid);
    // Ends the X server's clients and the X server itself.
    void stop();

  private:
    pid_t server_ = 0;
    std::vector<pid_t> clients_;
    std::string name_;
    Display* display_ = nullptr;
};

// Polls until the condition holds or the bound (host-independent, generous) passes.
bool waitFor(const std::function<bool()>& condition, int boundMs = 30000);

bool installed(const std::string& program);

// The first mapped window, at any depth, whose WM_CLASS class is cls; 0 if none.
Window findClass(Display* d, const std::string& cls);
// The root's child that holds a window.
Window topLevelOf(Display* d, Window w);
// A window's rectangle on the root.
bool rootRect(Display* d, Window w, int& x, int& y, int& cx, int& cy);
// The pels of a rectangle of the screen, X rows from the top, 0x00RRGGBB.
std::vector<std::uint32_t> grab(Display* d, int x, int y, int cx, int cy);
std::vector<std::uint32_t> grabWindow(Display* d, Window w);
// Moves the pointer (XTest) and waits until the server has it there.
void movePointer(Display* d, int x, int y);
// Waits until the window's picture has not changed for a few polls in a row.
std::vector<std::uint32_t> settled(Display* d, Window w);

// A mapped window of the test's own, override-redirect so no manager moves it.
Window makeWindow(Display* d, int x, int y, int cx, int cy, unsigned long background,
                  long events = 0, bool overrideRedirect = true);

}  // namespace xvfb
