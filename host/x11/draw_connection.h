// The connection our windows are drawn on: the screen reads, the moves of shown windows and
// the puts of their pictures, up to 60 of each a second for a moving lens. It is a second
// connection to the display with a lock of its own, so that its replies neither wake the
// service thread, which waits on the main connection's socket, nor keep it waiting for the
// main connection's lock. Where the display refuses a second connection, drawing goes on the
// main connection under its lock, as everything else does.
//
// The X server carries out the requests of two connections in no fixed order. Our windows are
// made, shown, hidden and destroyed on the main connection (their events come there), so
// each side waits for the other where the order matters: before a change on the main
// connection, settle() waits for what was drawn; after one, the main connection is synced
// before drawing goes on (a screen read after the lens is hidden must not show the lens).
//
// Lock order: the graphics lock, the main connection's lock, then this one.
#pragma once

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <mutex>

#include "host/base/host_lock.h"
#include "host/x11/connection.h"

namespace host::x11 {

class DrawConnection {
  public:
    // Opens the second connection to main's display; false (no second connection) leaves
    // drawing on main. Call once, before drawing starts.
    bool open(Connection& main);
    // Frees the GC and ends the second connection; the images made on it must be gone.
    void close();
    ~DrawConnection() { close(); }

    bool separate() const { return own_ != nullptr; }
    Display* display() const { return own_ ? own_ : main_->display(); }
    // The frame's requests go through the connection's xcb side: Xlib reads the socket once
    // more after every flush and reply, looking for events this connection never asks for.
    xcb_connection_t* xcb() const { return XGetXCBConnection(display()); }
    ::Window root() const { return main_->root(); }
    GC gc() const { return gc_; }

    // Holds the drawing connection (kills held off meanwhile): its own lock, or the main
    // connection's when that is the one. Only as a local variable: its end may unwind.
    class Lock {
      public:
        explicit Lock(DrawConnection& c);
        ~Lock() noexcept(false);
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        HostLockRegion noKill_;  // made first, ended last
        DrawConnection& c_;
        const bool separate_;
        alignas(XLock) unsigned char main_[sizeof(XLock)];  // the main connection's, if not
    };

    // A request was sent whose effect a later change on the main connection must follow.
    // With the drawing lock held.
    void sent() { unsettled_ = true; }
    // Sends what is buffered. With the drawing lock held.
    void flush() { xcb_flush(xcb()); }
    // Replies come in order: a count that has grown since a request was sent says the server
    // has carried the request out. With the drawing lock held.
    std::uint64_t answers() const { return answers_; }
    // An answer to a drawing request came (errors and events waiting behind it are dropped
    // when this connection is our own: nothing here asks for events, and drawing errors are
    // not examined). With the drawing lock held.
    void answered();
    // Waits until the server has carried out everything sent. With the drawing lock held.
    void sync();
    // Waits until the X server has carried out what was sent for drawing. Called with the
    // main connection's lock held, before it changes one of our windows.
    void settle();

  private:
    Connection* main_ = nullptr;
    Display* own_ = nullptr;
    GC gc_ = nullptr;
    std::mutex lock_;
    bool unsettled_ = false;     // guarded by the drawing lock
    std::uint64_t answers_ = 0;  // guarded by the drawing lock
};

}  // namespace host::x11
