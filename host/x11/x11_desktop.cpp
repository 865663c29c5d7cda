/*
 * Connects the desktop to an X display: a service thread turns events for our own windows into
 * mouse messages and repaints, while callers on other threads ask about the pointer and other
 * programs' windows. The event path and the foreign-window queries share the connection and the
 * window tree under the connection's lock. The thread only gathers messages and repaints under
 * that lock and delivers them once it is released. Handles are looked up in the tree, and
 * positions are converted between X's top-left origin and the desktop's bottom-left one. Startup
 * launches the thread last, and shutdown joins it before taking any shared state apart.
 */
#include "host/x11/x11_desktop.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include "host/graphics/screen.h"
#include "host/kernel/blocking.h"
#include "host/window.h"
#include "host/x11/coords.h"
#include "host/x11/x11_desktop_impl.h"

namespace host::x11 {

// The virtual scroll bars' window ids.
constexpr ULONG kVerticalBarId = 0x8006;
constexpr ULONG kHorizontalBarId = 0x8007;

bool X11Desktop::start(const std::string& display, std::string& error) {
    if (!conn_.open(display, error))
        return false;
    tree_ = std::make_unique<WindowTree>(conn_);
    {
        XLock lock(conn_);
        tree_->start();
        // A negative event base means there are no RandR events to select; dispatch() makes the
        // same test before it compares event types.
        if (conn_.randrEventBase() >= 0)
            XRRSelectInput(conn_.display(), conn_.root(), RRScreenChangeNotifyMask);
        XSync(conn_.display(), False);
    }
    draw_.open(conn_);  // without a second connection, drawing goes on this one
    screen::setScreenReader(
        [this](const RECTL& area, const gfx::PixelView& out) { return readScreen(area, out); });
    screen::setWindowPresenter(
        [this](HWND hwnd, const gfx::PixelView& store) { present(hwnd, store); });
    // Started last, because the loop uses tree_ and conn_ from its first round. stop() also takes
    // a joinable thread as the sign that start() succeeded.
    service_ = std::thread([this] { serviceLoop(); });
    return true;
}

// May be called again: after the first join the thread is no longer joinable, so the destructor's
// call following closeDesktop() returns at once.
void X11Desktop::stop() {
    if (!service_.joinable())
        return;
    // Both hooks capture this, so they are replaced with empty ones before anything they use goes
    // away.
    screen::setScreenReader({});
    screen::setWindowPresenter({});
    // The flag must be set before the wake. The other way round, the loop could wake, still read
    // false and go back into a poll that has no timeout.
    stopping_ = true;
    conn_.wake();
    // Joined before the lock is taken: the loop needs that lock in each round, so waiting for it
    // with the lock held would deadlock.
    service_.join();
    XLock lock(conn_);
    {
        // The images are dropped under the drawing lock that guards them, and before their
        // connection closes.
        DrawConnection::Lock draw(draw_);
        drawn_.clear();
        reads_.clear();
    }
    draw_.close();
    for (auto& [hwnd, w] : own_)
        XDestroyWindow(conn_.display(), w.xid);
    own_.clear();
    // Ends only because takeDownBox() removes the box from boxes_; it must keep doing so.
    while (!boxes_.empty())  // their waits answer Cancel
        takeDownBox(*boxes_.begin()->second);
    if (boxGc_)
        XFreeGC(conn_.display(), boxGc_);
    boxGc_ = nullptr;
    // A loaded font is freed together with its server-side font. Otherwise only the metrics
    // structure is ours, and XFreeFontInfo releases that without unloading anything.
    if (boxFont_ && boxFontLoaded_)
        XFreeFont(conn_.display(), boxFont_);
    else if (boxFont_)
        XFreeFontInfo(nullptr, boxFont_, 1);
    boxFont_ = nullptr;
    XSync(conn_.display(), False);
}

X11Desktop::~X11Desktop() {
    stop();
}

void X11Desktop::serviceLoop() {
    markServiceThread();
    Display* d = conn_.display();
    while (!stopping_) {
        pollfd fds[2] = {{conn_.wakeFd(), POLLIN, 0}, {conn_.fd(), POLLIN, 0}};
        // A stop rings the wake pipe, so at rest there is no timeout and no wake-up; only
        // while our windows wait to take input again after a click held up by a manager's
        // grab does the loop look back every 20 ms. A lost connection's socket is readable
        // for ever and has nothing more to say.
        poll(fds, connectionLost() ? 1 : 2, inputHeldOpen_ ? 20 : -1);
        std::vector<HWND> exposed;
        std::vector<Input> input;
        {
            XLock lock(conn_);
            if (fds[0].revents)
                conn_.drainWake();
            // Runs in each round, so the 20 ms timeout above gives held-open input another chance
            // even when no event arrives.
            restoreHeldInput();
            // One read of what the socket holds, then the queue, and a flush only when the
            // events made requests (a message box drawn): a moving lens wakes this thread
            // once a frame with one notify event, which asks nothing.
            XEventsQueued(d, QueuedAfterFlush);
            // The serial number the next request will get. If it is 500 here and 503 after the
            // loop, handling the events made three requests and the flush is needed.
            const unsigned long before = NextRequest(d);
            // QueuedAlready looks only at Xlib's own queue, so XNextEvent has an event waiting and
            // cannot block while the lock is held.
            while (XEventsQueued(d, QueuedAlready) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                dispatch(e, exposed, input);
            }
            if (NextRequest(d) != before)
                XFlush(d);
        }
        // Outside the connection's lock: the graphics and window modules call back into it.
        for (HWND hwnd : exposed)
            screen::presentWindow(hwnd);
        for (const Input& i : input)
            WinPostMsg(i.hwnd, i.msg, i.mp1, 0);
    }
}

// Offers the event to RandR first, then to the message boxes, then to our own windows, and leaves
// the other types to the tree. Called with the connection's lock held, so messages and repaints
// are only collected in the two vectors.
void X11Desktop::dispatch(const XEvent& e, std::vector<HWND>& exposed, std::vector<Input>& input) {
    if (conn_.randrEventBase() >= 0 && e.type == conn_.randrEventBase() + RRScreenChangeNotify) {
        // Brings Xlib's own record of the screen size up to date; the call takes a non-const
        // event, hence the cast.
        XRRUpdateConfiguration(const_cast<XEvent*>(&e));
        return;
    }
    if (!boxes_.empty() && boxEvent(e))
        return;
    switch (e.type) {
        case Expose:
            // count is how many Expose events of the same series are still to come, so a run of 2,
            // 1, 0 causes one repaint.
            if (e.xexpose.count == 0)
                if (HWND h = ownHandle(e.xexpose.window))
                    exposed.push_back(h);
            return;
        case ButtonPress:
        case ButtonRelease: {
            const HWND h = ownHandle(e.xbutton.window);
            // X button 3 is the host's button 2; the wheel and the middle button are not ours.
            const int button = e.xbutton.button == 1 ? 1 : e.xbutton.button == 3 ? 2 : 0;
            if (!h || !button)
                return;
            // ownHandle() has just found h in own_, so the subscript does not create an entry.
            OwnWindow& w = own_[h];
            // X counts y down from the top, the message up from the bottom: in a window 100 high,
            // X's 0 becomes 99 and 99 becomes 0.
            const MPARAM pos = MPFROM2SHORT(e.xbutton.x, w.cy - 1 - e.xbutton.y);
            const ULONG down = button == 1 ? WM_BUTTON1DOWN : WM_BUTTON2DOWN;
            if (e.type == ButtonPress) {
                // The same button again within 500 ms of server time makes a double click, which
                // then clears lastPressButton so that a third press starts afresh. Presses at
                // 1000, 1300 and 1500 give DOWN, DBLCLK, DOWN.
                const bool twice =
                    w.lastPressButton == button && e.xbutton.time - w.lastPressTime < 500;
                input.push_back({h, twice ? down + 2 : down, pos});  // ...DBLCLK follows ...UP
                w.lastPressTime = e.xbutton.time;
                w.lastPressButton = twice ? 0 : button;
            } else {
                // A release makes two messages in this order, UP and then CLICK, both at the
                // release's position.
                input.push_back({h, down + 1, pos});
                input.push_back({h, button == 1 ? WM_BUTTON1CLICK : WM_BUTTON2CLICK, pos});
            }
            return;
        }
        default:
            tree_->handle(e);
    }
}

// own_ is keyed by handle, so the X id is searched for; 0 means the window is not ours.
HWND X11Desktop::ownHandle(::Window xid) const {
    for (const auto& [hwnd, w] : own_)
        if (w.xid == xid)
            return hwnd;
    return 0;
}

SIZEL X11Desktop::screenSize() {
    return tree_->screenSize();  // without the lock: every screen read asks
}

POINTL X11Desktop::pointerPos() {
    XLock lock(conn_);
    const PointerAt at = queryPointer();
    return toDesktop(at.x, at.y, tree_->screenHeight());
}

X11Desktop::PointerAt X11Desktop::queryPointer() {
    ::Window root, child = None;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    const bool sameScreen =
        XQueryPointer(conn_.display(), conn_.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
    // Any query refreshes the remembered answer, so one made for pointerPos() also serves
    // pointerNow() for the next 10 ms.
    lastPointer_ = {rx, ry, child, std::chrono::steady_clock::now(), sameScreen};
    return lastPointer_;
}

X11Desktop::PointerAt X11Desktop::pointerNow() {
    // A hand does not carry the pointer far in a few milliseconds; asking again would only
    // add a round trip between the lookup and the post.
    constexpr auto kFresh = std::chrono::milliseconds(10);
    if (std::chrono::steady_clock::now() - lastPointer_.when < kFresh)
        return lastPointer_;
    return queryPointer();
}

bool X11Desktop::movePointer(POINTL pt) {
    XLock lock(conn_);
    const POINTL x = toX(pt, tree_->screenHeight());
    XTestFakeMotionEvent(conn_.display(), conn_.screen(), x.x, x.y, CurrentTime);
    // Sends the buffered request and waits until the server has processed it.
    XSync(conn_.display(), False);
    return true;
}

bool X11Desktop::isForeignWindow(HWND hwnd) {
    XLock lock(conn_);
    return tree_->find(hwnd) != nullptr;
}

HWND X11Desktop::foreignWindowFromPoint(POINTL pt, bool) {
    XLock lock(conn_);
    const POINTL x = toX(pt, tree_->screenHeight());
    // The scroll bars have no area, so the deepest window is the client itself.
    const ::Window client = tree_->clientAt(x.x, x.y);
    return client ? tree_->handleOf(client) : 0;
}

std::vector<HWND> X11Desktop::foreignChildren(HWND parent) {
    XLock lock(conn_);
    std::vector<HWND> kids;
    if (parent == HWND_DESKTOP) {
        for (::Window c : tree_->clients())
            if (HWND h = tree_->handleOf(c))
                kids.push_back(h);
    } else if (const Entry* e = tree_->find(parent); e && e->role == Role::client) {
        // Relies on a client's three handles being consecutive: for client h, the vertical bar is
        // h + 1 and the horizontal one h + 2. foreignQueryWindow() does the same arithmetic. A bar
        // or an unknown handle leaves the list empty.
        kids = {parent + 1, parent + 2};
    }
    return kids;
}

HWND X11Desktop::foreignQueryWindow(HWND hwnd, LONG cmd) {
    XLock lock(conn_);
    const Entry* e = tree_->find(hwnd);
    if (!e)
        return 0;
    if (e->role != Role::client) {
        switch (cmd) {
            case QW_PARENT:
            case QW_OWNER:
                return e->owner;
            case QW_NEXT:
                return e->role == Role::verticalBar ? hwnd + 1 : 0;
            case QW_PREV:
                return e->role == Role::horizontalBar ? hwnd - 1 : 0;
            default:
                return 0;
        }
    }
    switch (cmd) {
        case QW_PARENT:
            return HWND_DESKTOP;
        case QW_TOP:
            return hwnd + 1;
        case QW_BOTTOM:
            return hwnd + 2;
        case QW_NEXT:
        case QW_PREV: {
            // The list runs front to back, so QW_NEXT is the client behind and QW_PREV the one in
            // front. Either end of the list gives 0, as does a client no longer in it.
            const auto clients = tree_->clients();
            for (size_t i = 0; i < clients.size(); ++i)
                if (clients[i] == e->client) {
                    if (cmd == QW_NEXT && i + 1 < clients.size())
                        return tree_->handleOf(clients[i + 1]);
                    if (cmd == QW_PREV && i > 0)
                        return tree_->handleOf(clients[i - 1]);
                }
            return 0;
        }
        default:
            return 0;
    }
}

std::string X11Desktop::nameOf(::Window client) {
    // The client can vanish before the request reaches the server; Xlib's default handler would
    // end the process on that error.
    ErrorTrap trap(conn_.display());
    std::string name;
    char* title = nullptr;
    if (XFetchName(conn_.display(), client, &title) && title)
        name = title;
    if (title)
        XFree(title);
    return name;
}

bool X11Desktop::foreignClassName(HWND hwnd, std::string& name) {
    XLock lock(conn_);
    const Entry* e = tree_->find(hwnd);
    if (!e)
        return false;
    if (e->role != Role::client) {
        name = "#8";
        return true;
    }
    XClassHint hint{nullptr, nullptr};
    ErrorTrap trap(conn_.display());
    // Zero can mean a window without a class or one that is gone. The trap tells them apart: the
    // first succeeds with an empty name, the second fails.
    if (!XGetClassHint(conn_.display(), e->client, &hint)) {
        name.clear();
        return trap.ok();
    }
    name = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return true;
}

bool X11Desktop::foreignWindowULong(HWND hwnd, LONG index, ULONG& value) {
    XLock lock(conn_);
    const Entry* e = tree_->find(hwnd);
    if (!e)
        return false;
    if (index == QWL_STYLE) {
        // Only the vertical bar carries a direction bit; a horizontal one is recognised by its
        // absence.
        value = WS_VISIBLE | (e->role == Role::verticalBar ? SBS_VERT : 0);
        return true;
    }
    if (index == QWS_ID) {
        value = e->role == Role::verticalBar     ? kVerticalBarId
                : e->role == Role::horizontalBar ? kHorizontalBarId
                                                 : 0;
        return true;
    }
    return false;
}

bool X11Desktop::foreignWindowPos(HWND hwnd, SWP& swp) {
    XLock lock(conn_);
    const Entry* e = tree_->find(hwnd);
    if (!e)
        return false;
    swp = SWP{};
    swp.hwnd = hwnd;
    if (e->role != Role::client)
        return true;  // the bars have no area
    // The frame's rectangle is reported, not the client's, so the position and size include the
    // manager's decorations.
    const auto r = tree_->frameRect(e->client);
    if (!r)
        return false;
    const RECTL d = toDesktop(*r, tree_->screenHeight());
    swp.x = d.xLeft;
    // The lower edge, since desktop positions are given by a window's bottom-left corner.
    swp.y = d.yBottom;
    swp.cx = d.xRight - d.xLeft;
    swp.cy = d.yTop - d.yBottom;
    return true;
}

bool X11Desktop::foreignOrigin(HWND hwnd, POINTL& origin) {
    XLock lock(conn_);
    const Entry* e = tree_->find(hwnd);
    if (!e)
        return false;
    // There is no test of the role here: a bar is answered with the frame of its entry's client.
    const auto r = tree_->frameRect(e->client);
    if (!r)
        return false;
    const RECTL d = toDesktop(*r, tree_->screenHeight());
    origin = {d.xLeft, d.yBottom};
    return true;
}

Desktop* openDesktop(const std::string& display, std::string& error) {
    auto desktop = std::make_unique<X11Desktop>();
    if (!desktop->start(display, error))
        return nullptr;
    // Ownership passes to the caller. On the failure path above the object is destroyed here
    // instead, and its stop() finds no thread to join.
    return desktop.release();
}

// Stops the desktop without deleting it; null or another kind of desktop is ignored.
void closeDesktop(Desktop* desktop) {
    if (auto* x = dynamic_cast<X11Desktop*>(desktop))
        x->stop();
}

bool drawsApart(Desktop* desktop) {
    auto* x = dynamic_cast<X11Desktop*>(desktop);
    return x && x->drawsApart();
}

void setPageClicks(Desktop* desktop, int clicks) {
    if (auto* x = dynamic_cast<X11Desktop*>(desktop))
        x->setPageClicks(clicks);
}

}  // namespace host::x11
