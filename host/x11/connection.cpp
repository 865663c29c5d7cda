#include "host/x11/connection.h"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "host/base/host_lock.h"
#include "host/kernel/process_exit.h"
#include "host/win/call_faults.h"
#include "host/win/window_internal.h"
#include "host/x11/x11_desktop.h"

namespace host::x11 {
namespace {

// The trap's error, per thread: only the thread holding the connection's lock makes requests.
thread_local int trapped = 0;
thread_local int trapDepth = 0;

int onError(Display*, XErrorEvent* e) {
    if (trapDepth > 0 && trapped == 0)
        trapped = e->error_code;
    return 0;
}

std::string& lostName() {
    static auto* name = new std::string;  // the display, for the last words
    return *name;
}

int lostFd() {
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// The main thread's loop is told to end (the server saves its settings on the way out), and
// the call that met the loss returns as a failed one: the thread that made it may hold the
// graphics and connection locks (a lens reading the screen), which the way out needs. Once
// lost, every later call on the connection returns at once without asking the X server.
std::atomic<bool> lost{false};

int onConnectionLost(Display*) {
    if (lost.exchange(true))
        return 0;
    std::fprintf(stderr, "Ambidex: the connection to the X display %s was lost; the server stops\n",
                 lostName().c_str());
    std::fflush(stderr);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(lostFd(), &one, sizeof one);
    if (!win::postQuitToMainThread())
        endProcessAtOnce(1);
    return 0;
}

// Without this Xlib would end the process as soon as onConnectionLost returned. Xlib takes
// the display's user lock for the handlers (so that no other thread uses the display while
// the process exits) and keeps it when this returns: given back, every later call returns at
// once instead of waiting for it for ever.
void goOnAfterLoss(Display* d, void*) {
    XUnlockDisplay(d);
}

}  // namespace

int connectionLostFd() {
    return lostFd();
}

bool connectionLost() {
    return lost.load();
}

bool connectionBroken(Display* d) {
    return xcb_connection_has_error(XGetXCBConnection(d)) != 0;
}

bool Connection::open(const std::string& name, std::string& error) {
    XInitThreads();
    XSetErrorHandler(onError);
    XSetIOErrorHandler(onConnectionLost);
    name_ = name.empty() ? (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") : name;
    if (name_.empty()) {
        error = "no X display is named (DISPLAY is not set)";
        return false;
    }
    lostName() = name_;
    lostFd();  // made now, not in the middle of a loss
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) {
        error = "the X display " + name_ + " does not answer";
        return false;
    }
    XSetIOErrorExitHandler(display_, goOnAfterLoss, nullptr);
    int event, err, major, minor;
    if (XQueryExtension(display_, "XWAYLAND", &major, &event, &err)) {
        error = "the X display " + name_ +
                " is XWayland, the X server of a Wayland session: " + kXWaylandLimits;
        return false;
    }
    if (!XTestQueryExtension(display_, &event, &err, &major, &minor)) {
        error = "the X display " + name_ + " has no XTEST extension";
        return false;
    }
    if (!XShmQueryExtension(display_)) {
        error = "the X display " + name_ + " has no MIT-SHM extension";
        return false;
    }
    if (!XFixesQueryExtension(display_, &event, &err)) {
        error = "the X display " + name_ + " has no XFIXES extension";
        return false;
    }
    // Input regions need XFixes 2.
    major = 5, minor = 0;
    XFixesQueryVersion(display_, &major, &minor);
    if (XRRQueryExtension(display_, &event, &err))
        randrEventBase_ = event;
    screen_ = DefaultScreen(display_);
    root_ = RootWindow(display_, screen_);
    const char* names[] = {"_NET_SUPPORTING_WM_CHECK",
                           "_NET_CLIENT_LIST_STACKING",
                           "_NET_MOVERESIZE_WINDOW",
                           "_NET_RESTACK_WINDOW",
                           "_NET_FRAME_EXTENTS",
                           "WM_STATE",
                           "WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "_NET_SUPPORTED",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_DOCK",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_ABOVE"};
    Atom got[std::size(names)];
    XInternAtoms(display_, const_cast<char**>(names), std::size(names), False, got);
    atoms_ = {got[0], got[1], got[2],  got[3],  got[4],  got[5],  got[6],  got[7],
              got[8], got[9], got[10], got[11], got[12], got[13], got[14], got[15]};
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "no pipe for the X service thread";
        return false;
    }
    return true;
}

Display* openAnotherConnection(const Connection& main) {
    if (host::callFails("XOpenDisplay"))
        return nullptr;
    Display* d = XOpenDisplay(main.name().c_str());
    if (d)
        XSetIOErrorExitHandler(d, goOnAfterLoss, nullptr);
    return d;
}

Connection::~Connection() {
    if (display_)
        XCloseDisplay(display_);
    for (int fd : wake_)
        if (fd >= 0)
            close(fd);
}

void Connection::wakeIfQueued() {
    if (XEventsQueued(display_, QueuedAlready) > 0)
        wake();
}

void Connection::wake() {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
}

void Connection::drainWake() {
    char buffer[64];
    while (read(wake_[0], buffer, sizeof buffer) > 0) {
    }
}

namespace {
thread_local int lockDepth = 0;
}  // namespace

XLock::XLock(Connection& c) : c_(c) {
    c_.lock().lock();
    ++lockDepth;
}

XLock::~XLock() noexcept(false) {
    if (--lockDepth == 0)
        c_.wakeIfQueued();
    c_.lock().unlock();
    // noKill_ ends after this: a kill that came meanwhile lands with the lock given back.
}

ErrorTrap::ErrorTrap(Display* d) : d_(d), saved_(trapped) {
    if (trapDepth++ == 0)
        trapped = 0;
    else
        saved_ = trapped, trapped = 0;
}

ErrorTrap::~ErrorTrap() {
    // Errors of requests not yet answered when the trap ends are ignored.
    --trapDepth;
    if (trapDepth > 0)
        trapped = trapped ? trapped : saved_;
    else
        trapped = 0;
}

bool ErrorTrap::ok() {
    XSync(d_, False);
    return trapped == 0;
}

int ErrorTrap::code() const {
    return trapped;
}

bool displayAnswers(const std::string& name) {
    XInitThreads();
    Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
}

}  // namespace host::x11
