/*
 * Runs a private Xvfb server with its client programs, and gives tests the means to find windows,
 * grab their pixels and move the pointer. A server must have started before clients are spawned on
 * it or its display is used; stopping ends the clients first, then the display connection, then
 * the server. X clients act in their own time, so the helpers poll for a result within a time
 * limit instead of assuming it.
 */
#include "tests/host/x11/xvfb.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace xvfb {
namespace {

// Reaps the child in either case, so no zombie is left: 500 polls 10 ms apart, then SIGKILL and a
// blocking wait.
void waitChild(pid_t pid) {
    for (int i = 0; i < 500; ++i) {  // up to 5 s, then it is killed
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Only the parent returns, with fork's result; the child either becomes the program or exits.
pid_t run(const std::vector<std::string>& argv, const std::string& display, int keepFd) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // A process group of its own lets one signal to -pid reach the helpers the program starts in
    // that group.
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    // Keeps GTK programs off the accessibility bus, and the next two lines keep them on X11 even
    // when the tests run inside a Wayland session.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    // Inherited descriptors would keep pipes and X connections of the test open in the child;
    // keepFd is the one it needs, and -1 keeps none.
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepFd)
            close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent; 127 is the shell's code for a command not found.
    _exit(127);
}

}  // namespace

bool installed(const std::string& program) {
    const std::string command = "command -v " + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

Server::~Server() {
    stop();
}

bool Server::start(std::string& why, int screens) {
    if (!installed("Xvfb")) {
        why = "Xvfb is not installed";
        return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        why = "no pipe";
        return false;
    }
    // With -displayfd the server picks a free display number itself and writes it to the pipe when
    // it is ready, so servers running side by side do not collide.
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(fds[1])};
    for (int s = 0; s < screens; ++s)
        argv.insert(argv.end(), {"-screen", std::to_string(s),
                                 std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24"});
    // Without -noreset the server would reset itself each time its last client disconnects.
    argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
    server_ = run(argv, "", fds[1]);
    // With the parent's write end closed, a server that dies early gives end of file on the pipe,
    // and the loop below ends at once instead of after the 60 s limit.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 60000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    // Covers a timeout as well as an early exit. The process id is already stored, so stop() still
    // ends the server after a failed start.
    if (number.empty()) {
        why = "Xvfb did not tell its display";
        return false;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) {
        why = "Xvfb's display " + name_ + " does not answer";
        return false;
    }
    return true;
}

pid_t Server::spawn(const std::vector<std::string>& argv) {
    const pid_t pid = run(argv, name_, -1);
    clients_.push_back(pid);
    return pid;
}

void Server::end(pid_t pid) {
    // Taken off the list first, so that stop() does not signal a process id that has been reaped
    // and may belong to another process by then.
    std::erase(clients_, pid);
    // The second signal reaches the process itself even if it has not yet made its group.
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    waitChild(pid);
}

void Server::stop() {
    // Every client is signalled before any is waited for, so they shut down side by side.
    for (auto it = clients_.rbegin(); it != clients_.rend(); ++it) {
        kill(-*it, SIGTERM);
        kill(*it, SIGTERM);
    }
    for (pid_t pid : clients_)
        waitChild(pid);
    clients_.clear();
    // Closed while the server still runs: Xlib ends the whole process when it finds its connection
    // broken.
    if (display_)
        XCloseDisplay(display_);
    display_ = nullptr;
    if (server_) {
        kill(server_, SIGTERM);
        waitChild(server_);
        // With the members cleared, the destructor's call after an explicit stop() does nothing.
        server_ = 0;
    }
}

// The condition is tested at least once, and once more after the last sleep; the limit does not
// interrupt a condition that is itself slow.
bool waitFor(const std::function<bool()>& condition, int boundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

namespace {

// Searches depth first and gives 0 when nothing matches. A window that is not viewable is skipped
// with its whole subtree, since nothing below it can be viewable either.
Window findIn(Display* d, Window w, const std::string& cls) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return 0;
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(d, w, &hint)) {
        const bool match = hint.res_class && cls == hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (match)
            return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    // XQueryTree lists children from back to front, so counting down finds the frontmost match
    // first.
    if (XQueryTree(d, w, &root, &parent, &kids, &n))
        for (unsigned i = n; i-- > 0 && !found;)
            found = findIn(d, kids[i], cls);
    if (kids)
        XFree(kids);
    return found;
}

// Xlib's default handler would end the process; with this one the failing call just reports
// failure to its caller.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

Window findClass(Display* d, const std::string& cls) {
    XSetErrorHandler(ignoreErrors);  // windows come and go while we look
    return findIn(d, DefaultRootWindow(d), cls);
}

// Climbs until the parent is the root, so under a window manager that reparents it gives the
// frame, not the client's own window. It gives 0 when a window on the way is gone.
Window topLevelOf(Display* d, Window w) {
    for (;;) {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &root, &parent, &kids, &n))
            return 0;
        if (kids)
            XFree(kids);
        if (parent == root)
            return w;
        w = parent;
    }
}

bool rootRect(Display* d, Window w, int& x, int& y, int& cx, int& cy) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a))
        return false;
    Window child;
    // The attributes give a position relative to the parent, which may be a frame, so the origin
    // is translated to the root.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    cx = a.width;
    cy = a.height;
    return true;
}

// Pels come row by row from the top, cut to their 24 colour bits; the result is empty when the
// server gives no image. They are read from the root, so anything covering the area is in the
// picture.
std::vector<std::uint32_t> grab(Display* d, int x, int y, int cx, int cy) {
    std::vector<std::uint32_t> pels;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, cx, cy, AllPlanes, ZPixmap);
    if (!image)
        return pels;
    pels.reserve(static_cast<size_t>(cx) * cy);
    for (int j = 0; j < cy; ++j)
        for (int i = 0; i < cx; ++i)
            pels.push_back(XGetPixel(image, i, j) & 0xFFFFFF);
    XDestroyImage(image);
    return pels;
}

std::vector<std::uint32_t> grabWindow(Display* d, Window w) {
    int x, y, cx, cy;
    if (!rootRect(d, w, x, y, cx, cy))
        return {};
    return grab(d, x, y, cx, cy);
}

void movePointer(Display* d, int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    // Returns once the server reports the new place, or when waitFor gives up.
    waitFor([&] {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return rx == x && ry == y;
    });
}

std::vector<std::uint32_t> settled(Display* d, Window w) {
    std::vector<std::uint32_t> last = grabWindow(d, w);
    int same = 0;
    waitFor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto now = grabWindow(d, w);
        // Four equal comparisons in a row are needed, each after about 70 ms of sleep, and a
        // change starts the count again. If the picture never rests, the last one grabbed is
        // returned.
        same = now == last ? same + 1 : 0;
        last = std::move(now);
        return same >= 4;
    });
    return last;
}

Window makeWindow(Display* d, int x, int y, int cx, int cy, unsigned long background, long events,
                  bool overrideRedirect) {
    XSetWindowAttributes a{};
    a.override_redirect = overrideRedirect;
    a.background_pixel = background;
    a.event_mask = events | StructureNotifyMask;
    const Window w =
        XCreateWindow(d, DefaultRootWindow(d), x, y, cx, cy, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(d, w);
    XSync(d, False);
    // A window manager may take over the map request and map the window later, so XSync alone does
    // not prove that it is visible.
    waitFor([&] {
        XWindowAttributes wa;
        return XGetWindowAttributes(d, w, &wa) && wa.map_state == IsViewable;
    });
    return w;
}

}  // namespace xvfb
