/*
 * Sets up a private X desktop for a benchmark and records when scroll clicks and changes to
 * 200x200 windows are seen on it. Desktop::start brings up the X server, the window manager and a
 * terminal full of text, waiting for each before it goes on, because the later programs need the
 * earlier ones. Listener then watches that display over a connection of its own: its thread
 * appends timestamps to two lists, and callers get copies, with lock_ guarding both sides.
 */
#include "bench/end_to_end_desktop.h"

#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "tests/host/x11/xvfb.h"

namespace end_to_end {
namespace {

// Xlib's default handler ends the process on a protocol error, such as a query on a window that
// has just vanished. The handler is process-wide, so it covers the Listener's connection too.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

bool waitUntil(const std::function<bool()>& done, int boundMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

// Returns the child's pid, or -1 if fork fails. A failed exec shows only as the child exiting with
// 127. An env entry such as "DISPLAY=:5" sets a variable; one without "=", such as
// "WAYLAND_DISPLAY", removes it.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // A benchmark stopped by a fault or a signal leaves no X server or server behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, the death signal would never come; a changed
    // parent pid reveals that.
    if (getppid() != parent)
        _exit(127);
    // In a group of its own, the child doesn't get a Ctrl+C typed at the benchmark's terminal.
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd)
            close(fd);
    for (const std::string& e : env) {
        const auto eq = e.find('=');
        if (eq == std::string::npos)
            unsetenv(e.c_str());
        else
            setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null.
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

void stopChild(pid_t pid, int boundMs) {
    // To kill(), 0 means the caller's own group and -1 nearly every process, so neither may get
    // through.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    // Zero means still running; the pid (now reaped) or an error ends the loop.
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

CpuUse cpuUse(pid_t pid) {
    // The scheduler's own count, in nanoseconds, thread by thread: the process's utime and
    // stime come in 10 ms ticks, too coarse for a run of a few seconds.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    CpuUse sum;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
            long long ns = 0, waited = 0, runs = 0;
            // The fields are time on the CPU, time waiting to run and number of timeslices. A
            // thread that ended after being listed fails to read and is skipped.
            if (in >> ns >> waited >> runs) {
                sum.ns += ns;
                sum.runs += runs;
            }
        }
        closedir(dir);
    }
    return sum;
}

Desktop::~Desktop() {
    // Clients go before the server they are connected to, in the reverse of the starting order.
    if (display_)
        XCloseDisplay(display_);
    stopChild(terminal_);
    stopChild(manager_);
    stopChild(xvfb_);
}

bool Desktop::start(std::string& why) {
    for (const char* program : {"Xvfb", "openbox", "xterm"})
        if (!xvfb::installed(program)) {
            why = std::string(program) + " is not installed";
            return false;
        }
    int fds[2];
    if (pipe(fds) != 0) {
        why = "no pipe";
        return false;
    }
    // With -displayfd the server picks a free display number and writes it, with a newline, once
    // it is ready: "5\n" becomes ":5".
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                   std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", "-nolisten",
                   "tcp", "-noreset"},
                  {}, fds[1]);
    // With the parent's write end closed, a server that dies gives end of file at once instead of
    // a 30-second wait.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char ch;
    while (poll(&p, 1, 30000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n')
        number += ch;
    close(fds[0]);
    if (number.empty()) {
        why = "Xvfb did not start";
        return false;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) {
        why = "no connection to " + name_;
        return false;
    }
    XSetErrorHandler(ignoreErrors);
    const std::vector<std::string> env{"DISPLAY=" + name_, "WAYLAND_DISPLAY"};
    manager_ = spawn({"openbox", "--sm-disable"}, env);
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    // The window manager puts this property on the root window once it is running, so one item
    // means it is ready.
    if (!waitUntil(
            [&] {
                Atom type;
                int format;
                unsigned long n, after;
                unsigned char* data = nullptr;
                XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False,
                                   AnyPropertyType, &type, &format, &n, &after, &data);
                if (data)
                    XFree(data);
                return n == 1;
            },
            20000)) {
        why = "openbox did not start";
        return false;
    }
    // The lines from seq give the terminal something to scroll, and cat keeps it open afterwards.
    terminal_ = spawn({"xterm", "-geometry", "160x50+100+100", "-sl", "20000", "-e", "sh", "-c",
                       "seq 20000; exec cat"},
                      env);
    // The xterm mapped and viewable (framed by openbox) before anything is timed.
    Window term = 0;
    if (!waitUntil(
            [&] {
                term = xvfb::findClass(display_, "XTerm");
                XWindowAttributes a;
                return term != 0 && XGetWindowAttributes(display_, term, &a) &&
                       a.map_state == IsViewable;
            },
            20000)) {
        why = "the xterm never showed";
        return false;
    }
    int x, y, cx, cy;
    xvfb::rootRect(display_, term, x, y, cx, cy);
    // Wheel events go to the window under the pointer, hence the middle of the terminal: x 100 and
    // width 960 give 580.
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x + cx / 2, y + cy / 2);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // seq's lines drawn
    return true;
}

bool Listener::start(const std::string& display, std::string& why) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) {
        why = "the listener has no connection";
        return false;
    }
    int event, error, major = 2, minor = 2;
    if (!XQueryExtension(d_, "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(d_, &major, &minor) != Success) {
        why = "the X server has no XInput2";
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(d_, DefaultRootWindow(d_), &mask, 1);
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    // The server has handled both selections before start returns, so later events aren't missed.
    XSync(d_, False);
    thread_ = std::thread([this] { run(); });
    return true;
}

Listener::~Listener() {
    stop_ = true;
    // The thread uses d_, so it must end before the connection closes. The 50 ms poll timeout in
    // run bounds the wait.
    if (thread_.joinable())
        thread_.join();
    if (d_)
        XCloseDisplay(d_);
}

void Listener::run() {
    while (!stop_) {
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        poll(&p, 1, 50);
        // Drains everything queued, since poll can't see events Xlib has already read from the
        // socket.
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            // Taken before the lock, so waiting for a reader doesn't shift the time.
            const auto at = Clock::now();
            if (e.type == ConfigureNotify && e.xconfigure.width == 200 &&
                e.xconfigure.height == 200) {
                std::lock_guard guard(lock_);
                lensMoves_.push_back(at);
                continue;
            }
            if (e.type != GenericEvent || e.xcookie.extension != opcode_ ||
                !XGetEventData(d_, &e.xcookie))
                continue;
            if (e.xcookie.evtype == XI_RawButtonPress) {
                const int button = static_cast<XIRawEvent*>(e.xcookie.data)->detail;
                // Buttons 4 to 7 are the wheel: up, down, left and right.
                if (button >= 4 && button <= 7) {
                    std::lock_guard guard(lock_);
                    clicks_.push_back(at);
                }
            }
            XFreeEventData(d_, &e.xcookie);
        }
    }
}

std::vector<Clock::time_point> Listener::clicks() {
    std::lock_guard guard(lock_);
    return clicks_;
}

// Both ends count: from 10 to 20, times 10, 15 and 21 give 10 and 15.
std::vector<Clock::time_point> Listener::lensMoves(Clock::time_point from, Clock::time_point to) {
    std::lock_guard guard(lock_);
    std::vector<Clock::time_point> out;
    for (const auto& t : lensMoves_)
        if (t >= from && t <= to)
            out.push_back(t);
    return out;
}

std::size_t Listener::clickCount() {
    std::lock_guard guard(lock_);
    return clicks_.size();
}

// Waits for more than count clicks, so take clickCount() before scrolling: with 3, the fourth
// click ends the wait.
bool Listener::waitClicks(std::size_t count, Clock::time_point until) {
    for (;;) {
        if (clickCount() > count)
            return true;
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace end_to_end
