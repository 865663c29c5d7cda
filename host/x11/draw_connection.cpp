/*
 * Puts drawing on a second display connection, or on the main one under its lock when the second
 * could not be opened. open() makes the choice, and Lock, settle() and answered() branch on it.
 * sent() marks work that settle() must later wait for through sync(), which clears the mark and
 * counts as an answer.
 */
#include "host/x11/draw_connection.h"

#include <cstdlib>
#include <new>

namespace host::x11 {

bool DrawConnection::open(Connection& main) {
    main_ = &main;
    own_ = openAnotherConnection(main);
    // Taken only after own_ is set, because Lock picks its mutex by it.
    Lock lock(*this);
    gc_ = XCreateGC(display(), root(), 0, nullptr);
    return own_ != nullptr;
}

void DrawConnection::close() {
    // A null main_ makes the destructor's call after an explicit close() do nothing.
    if (!main_)
        return;
    {
        Lock lock(*this);
        if (!connectionBroken(display())) {
            if (gc_)
                XFreeGC(display(), gc_);
            XSync(display(), False);
        }
        gc_ = nullptr;
    }
    if (own_)
        XCloseDisplay(own_);
    own_ = nullptr;
    main_ = nullptr;
}

DrawConnection::Lock::Lock(DrawConnection& c) : c_(c), separate_(c.own_ != nullptr) {
    if (separate_)
        c_.lock_.lock();
    else
        new (main_) XLock(*c_.main_);
}

DrawConnection::Lock::~Lock() noexcept(false) {
    if (separate_)
        c_.lock_.unlock();
    else
        std::launder(reinterpret_cast<XLock*>(main_))->~XLock();
}

void DrawConnection::settle() {
    if (!own_)
        return;
    Lock lock(*this);
    if (!unsettled_)
        return;
    sync();
}

void DrawConnection::answered() {
    ++answers_;
    if (!own_)
        return;  // the main connection's events are the service thread's
    while (xcb_generic_event_t* e = xcb_poll_for_queued_event(xcb()))
        std::free(e);
}

void DrawConnection::sync() {
    if (!connectionBroken(display()))
        XSync(display(), False);
    unsettled_ = false;
    answered();
}

}  // namespace host::x11
