/*
 * Runs a private Xorg as a child process and lets tests watch what it makes of input devices. The
 * server writes its display number into a pipe, the constructor connects with it, and the later
 * queries use that one connection. A failed start leaves the connection null, so ok() must be
 * checked before devices or the pointer are queried. The wheel window borrows the same connection
 * and must be destroyed before the server object.
 */
#include "tests/guest/xorg_server.h"

#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace guest {
namespace {

// The dummy driver needs no graphics hardware. The 1024 by 768 screen holds the point 500, 400 to
// which the tests move the pointer.
const char* CONFIG = R"(Section "ServerFlags"
  Option "AutoAddDevices" "true"
  Option "AutoEnableDevices" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 16384
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 1024 768
  EndSubSection
EndSection
)";

// Windows of other clients come and go between a query and the next request about them: an
// error about a window already gone is an answer, not the end of the test program.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

XorgServer::XorgServer() {
    auto start = std::chrono::steady_clock::now();
    XSetErrorHandler(ignoreXError);
    char folder[] = "/tmp/guest-xorg.XXXXXX";
    if (!mkdtemp(folder))
        return;
    folder_ = folder;
    std::ofstream(folder_ + "/xorg.conf") << CONFIG;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        // The copy at descriptor 3 lacks the close-on-exec flag, so it survives into Xorg, where
        // -displayfd names it.
        dup2(fds[1], 3);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string config = folder_ + "/xorg.conf", log = folder_ + "/Xorg.log";
        execlp("Xorg", "Xorg", "-displayfd", "3", "-config", config.c_str(), "-logfile",
               log.c_str(), "-nolisten", "tcp", "-noreset", "vt7", nullptr);
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 as soon as a failed Xorg exits, instead
    // of waiting out the poll limit.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    // Collects the digits up to the newline, so "12\n" becomes display ":12". The 30 seconds apply
    // to each byte, not to the whole number.
    while (poll(&p, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return;
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    startSeconds_ = secondsSince(start);
}

XorgServer::~XorgServer() {
    // The connection closes while the server still runs, because Xlib ends the whole program when
    // it finds its connection broken.
    if (display_)
        XCloseDisplay(display_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Waiting for the exit comes before the folder's removal, as Xorg keeps its log there.
        waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty())
        std::filesystem::remove_all(folder_);
}

std::string XorgServer::log() const {
    std::ifstream in(folder_ + "/Xorg.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Being listed is not enough: the device must also be enabled, or its events would not be taken.
// The deadline is checked after the query, so even a zero limit looks once.
bool XorgServer::waitForDevice(const std::string& deviceName, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
        bool found = false;
        for (int i = 0; i < count; ++i)
            found = found || (deviceName == devices[i].name && devices[i].enabled);
        XIFreeDeviceInfo(devices);
        if (found)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void XorgServer::pointer(int& x, int& y) {
    Window root, child;
    int wx, wy;
    unsigned mask;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
}

WheelWindow::WheelWindow(Display* display) : display_(display) {
    const int screen = DefaultScreen(display);
    XSetWindowAttributes a{};
    a.event_mask = ButtonPressMask | ExposureMask;
    // Keeps a window manager from placing or framing the window, so it really covers the screen.
    a.override_redirect = True;
    window_ =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                      DisplayHeight(display, screen), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWEventMask | CWOverrideRedirect, &a);
    XMapRaised(display, window_);
    // X sends button presses to the window under the pointer, so the pointer is put inside. The
    // XSync after it makes the server finish both steps before a test scrolls.
    XWarpPointer(display, None, RootWindow(display, screen), 0, 0, 0, 0, 500, 400);
    XSync(display, False);
}

WheelWindow::~WheelWindow() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
}

int WheelWindow::nextWheelButton(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    const int fd = ConnectionNumber(display_);
    for (;;) {
        // Events that Xlib has already read sit in its own queue and no longer make the descriptor
        // readable, so the queue is emptied before poll. Other events met on the way are dropped.
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == ButtonPress && e.xbutton.window == window_ && e.xbutton.button >= 4 &&
                e.xbutton.button <= 7)
                return static_cast<int>(e.xbutton.button);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return 0;
        pollfd p{fd, POLLIN, 0};
        // The result is not needed: after data, a timeout or a signal the loop looks at the queue
        // and the remaining time again.
        poll(&p, 1, static_cast<int>(left));
    }
}

}  // namespace guest
