// The one Xlib connection of the process. Every X call is made with the connection's lock
// held (XLock); the service thread that reads events takes the same lock. Host code only.
#pragma once

#include <X11/Xlib.h>

#include <mutex>
#include <string>

#include "host/base/host_lock.h"

namespace host::x11 {

struct Atoms {
    Atom netSupportingWmCheck, netClientListStacking, netMoveResizeWindow, netRestackWindow,
        netFrameExtents, wmState, wmProtocols, wmDeleteWindow, netWmName, utf8String, netSupported,
        netActiveWindow, netWmWindowType, netWmWindowTypeDock, netWmState, netWmStateAbove;
};

class Connection {
  public:
    // Opens the display (null: $DISPLAY). False with a sentence in error when it does not
    // answer or lacks an extension we need (XTest, XShm, XFixes).
    bool open(const std::string& name, std::string& error);
    ~Connection();

    Display* display() const { return display_; }
    ::Window root() const { return root_; }
    int screen() const { return screen_; }  // the X screen of the display's name (":0.1": 1)
    const Atoms& atoms() const { return atoms_; }
    std::recursive_mutex& lock() { return lock_; }
    int fd() const { return ConnectionNumber(display_); }
    int randrEventBase() const { return randrEventBase_; }  // -1 without RandR
    const std::string& name() const { return name_; }

    // Wakes the service thread when a locked section left events in Xlib's queue, which a
    // wait on the socket would not notice.
    void wakeIfQueued();
    void wake();
    int wakeFd() const { return wake_[0]; }
    void drainWake();

  private:
    Display* display_ = nullptr;
    ::Window root_ = 0;
    int screen_ = 0;
    Atoms atoms_{};
    std::recursive_mutex lock_;
    int randrEventBase_ = -1;
    int wake_[2] = {-1, -1};
    std::string name_;
};

// Another connection to main's display, treated as main is when it is lost; null when the
// display refuses it.
Display* openAnotherConnection(const Connection& main);

// Readable once the connection is lost: a wait that must not outlive the display polls it
// too. X calls made after the loss return at once, as failures.
int connectionLostFd();
bool connectionLost();
// Whether this connection has failed. Requests sent on its xcb side meet the failure without
// telling Xlib, and an Xlib call on the connection after that may read what the failure left
// behind: such calls are made only while this is false.
bool connectionBroken(Display* d);

// Holds the connection's lock (kills held off meanwhile); on leaving, wakes the service thread
// if events were read into Xlib's queue.
class XLock {
  public:
    explicit XLock(Connection& c);
    ~XLock() noexcept(false);
    XLock(const XLock&) = delete;
    XLock& operator=(const XLock&) = delete;

  private:
    HostLockRegion noKill_;  // made before the lock is taken, ended after it is given back
    Connection& c_;
};

// Catches X protocol errors made inside its life (with the lock held): ok() syncs and says
// whether any request failed. Errors outside a trap are ignored.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* d);
    ~ErrorTrap();
    bool ok();
    int code() const;

  private:
    Display* d_;
    int saved_;
};

}  // namespace host::x11
