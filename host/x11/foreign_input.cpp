// What reaches other programs' windows: scroll messages become wheel clicks at the pointer,
// clicks passed on from the lens are replayed at their point, and moves and raises go through
// the window manager when a live one is present.
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <thread>

#include "host/base/scroll_output.h"
#include "host/event_log.h"
#include "host/x11/coords.h"
#include "host/x11/x11_desktop_impl.h"

namespace host::x11 {
namespace {

// Wheel buttons: 4 up, 5 down, 6 left, 7 right. Toolkits that read the pointer through
// XInput2 ignore synthetic core events, so the clicks come through XTest as if from a device.
int wheelButton(ULONG msg, USHORT command) {
    const bool towardStart = command == SB_LINEUP || command == SB_PAGEUP;  // up and left
    if (msg == WM_VSCROLL)
        return towardStart ? 4 : 5;
    return towardStart ? 6 : 7;
}

void clientMessage(Display* d, ::Window root, ::Window w, Atom type, long l0, long l1, long l2,
                   long l3 = 0, long l4 = 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

bool alive(Display* d, ::Window w) {
    ErrorTrap trap(d);
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && trap.ok();
}

}  // namespace

BOOL X11Desktop::postToForeign(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Entry entry;
    {
        XLock lock(conn_);
        const Entry* e = tree_->find(hwnd);
        if (!e)
            return FALSE;
        entry = *e;
    }
    if (msg == WM_VSCROLL || msg == WM_HSCROLL)
        return wheel(entry, hwnd, msg, mp1, mp2);
    log::record("post",
                {{"hwnd", hwnd}, {"xid", entry.client}, {"msg", msg}, {"mp1", mp1}, {"mp2", mp2}});
    return TRUE;
}

BOOL X11Desktop::wheel(const Entry& entry, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    const USHORT command = USHORT2FROMMP(mp2);
    if (command < SB_LINEUP || command > SB_PAGEDOWN) {
        log::record("post-dropped", {{"hwnd", hwnd},
                                     {"xid", entry.client},
                                     {"msg", msg},
                                     {"mp2", mp2},
                                     {"reason", "not a line or page command"}});
        return TRUE;
    }
    const int button = wheelButton(msg, command);
    const int clicks = command >= SB_PAGEUP ? pageClicks_.load() : 1;
    Display* d = conn_.display();
    std::string name;
    {
        XLock lock(conn_);
        ::Window root, child;
        int rx = 0, ry = 0, wx, wy;
        unsigned mask;
        XQueryPointer(d, conn_.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
        // The wheel reaches whatever is under the pointer: post only while that is the client.
        const bool over = !tree_->isOwn(child) && tree_->clientAt(rx, ry) == entry.client;
        if (!over) {
            log::record("post-dropped", {{"hwnd", hwnd},
                                         {"xid", entry.client},
                                         {"msg", msg},
                                         {"mp2", mp2},
                                         {"reason", "pointer not over the window"}});
            return TRUE;
        }
        std::string outputError;
        const int steps = button == 4 || button == 7 ? clicks : -clicks;  // up, right: positive
        if (postWheelOutput(button <= 5, steps, outputError) != WheelPost::Done) {
            if (!outputError.empty())
                log::record("wheel-output-failed", {{"reason", outputError}});
            for (int i = 0; i < clicks; ++i) {
                XTestFakeButtonEvent(d, button, True, CurrentTime);
                XTestFakeButtonEvent(d, button, False, CurrentTime);
            }
        }
        XFlush(d);
        name = nameOf(entry.client);
    }
    log::record("post", {{"hwnd", hwnd},
                         {"xid", entry.client},
                         {"window", name},
                         {"msg", msg},
                         {"mp1", mp1},
                         {"mp2", mp2},
                         {"button", button},
                         {"clicks", clicks}});
    return TRUE;
}

MRESULT X11Desktop::sendToForeign(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Entry entry;
    {
        XLock lock(conn_);
        const Entry* e = tree_->find(hwnd);
        if (!e)
            return 0;
        entry = *e;
    }
    if (msg == WM_BUTTON1CLICK || msg == WM_BUTTON2CLICK)
        return replayClick(entry, hwnd, msg, mp1);
    // Presses, releases and the rest are answered by the replayed click itself.
    log::record("send",
                {{"hwnd", hwnd}, {"xid", entry.client}, {"msg", msg}, {"mp1", mp1}, {"mp2", mp2}});
    return 0;
}

void X11Desktop::setOwnInputEmpty(bool empty) {
    Display* d = conn_.display();
    for (auto& [hwnd, w] : own_) {
        if (!w.mapped)
            continue;
        if (empty) {
            XserverRegion none = XFixesCreateRegion(d, nullptr, 0);
            XFixesSetWindowShapeRegion(d, w.xid, ShapeInput, 0, 0, none);
            XFixesDestroyRegion(d, none);
        } else {
            XFixesSetWindowShapeRegion(d, w.xid, ShapeInput, 0, 0, None);
        }
    }
}

// The click reaches the window under the mapped point: our windows let input through, the
// pointer goes there, clicks and comes back. It runs after the user's button is up, when the
// server no longer sends everything to the lens.
//
// A manager's synchronous passive grab (a click-to-focus frame) freezes the pointer at the
// press until the manager replays it; the server then delivers the press to whatever takes
// input under the pointer at that moment. So our windows stay open to input until the button
// is seen up again: restored any earlier, the replayed press would land on the lens, be taken
// for a new click there and be replayed again, without end.
MRESULT X11Desktop::replayClick(const Entry& entry, HWND hwnd, ULONG msg, MPARAM mp1) {
    const int button = msg == WM_BUTTON1CLICK ? 1 : 3;
    Display* d = conn_.display();
    POINTL at;
    bool delivered;
    {
        XLock lock(conn_);
        const auto frame = tree_->frameRect(entry.client);
        if (!frame)
            return 0;
        const RECTL r = toDesktop(*frame, tree_->screenHeight());
        at = toX(POINTL{r.xLeft + SHORT1FROMMP(mp1), r.yBottom + SHORT2FROMMP(mp1)},
                 tree_->screenHeight());
        ::Window root, child;
        int rx = 0, ry = 0, wx, wy;
        unsigned mask;
        XQueryPointer(d, conn_.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
        setOwnInputEmpty(true);
        XTestFakeMotionEvent(d, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
        XSync(d, False);
        delivered = waitForButtonsUp(kReplayWaitMs);
        XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
        if (delivered)
            setOwnInputEmpty(false);
        else
            inputHeldOpen_ = true;  // the service loop restores it once the grab lets go
        XSync(d, False);
        dropOwnButtonEvents();
    }
    log::record("replay", {{"hwnd", hwnd},
                           {"xid", entry.client},
                           {"msg", msg},
                           {"x", at.x},
                           {"y", at.y},
                           {"button", button},
                           {"delivered", delivered}});
    return 0;
}

bool X11Desktop::waitForButtonsUp(int boundMs) {
    constexpr unsigned kButtons = Button1Mask | Button2Mask | Button3Mask;
    Display* d = conn_.display();
    for (int waited = 0;; waited += 2) {
        ::Window root, child;
        int rx, ry, wx, wy;
        unsigned mask = 0;
        XQueryPointer(d, conn_.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
        if (!(mask & kButtons))
            return true;
        if (waited >= boundMs)
            return false;
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void X11Desktop::restoreHeldInput() {
    if (!inputHeldOpen_ || !waitForButtonsUp(0))
        return;
    setOwnInputEmpty(false);
    inputHeldOpen_ = false;
    XSync(conn_.display(), False);
    dropOwnButtonEvents();
    log::record("replay-input-restored", {});
}

// Button events on our windows that are queued once a replay is over came from the replay
// itself (a press that went round a manager's grab), never from the user: they are dropped.
void X11Desktop::dropOwnButtonEvents() {
    struct Filter {
        const X11Desktop* desktop;
    } filter{this};
    auto predicate = [](Display*, XEvent* e, XPointer arg) -> Bool {
        const auto* f = reinterpret_cast<const Filter*>(arg);
        return (e->type == ButtonPress || e->type == ButtonRelease) &&
               f->desktop->ownHandle(e->xbutton.window) != 0;
    };
    XEvent e;
    int dropped = 0;
    while (XCheckIfEvent(conn_.display(), &e, predicate, reinterpret_cast<XPointer>(&filter)))
        ++dropped;
    if (dropped)
        log::record("replay-echo-dropped", {{"events", dropped}});
}

BOOL X11Desktop::setForeignWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy,
                                     ULONG fl) {
    Display* d = conn_.display();
    XLock lock(conn_);
    const Entry* e = tree_->find(hwnd);
    if (!e || e->role != Role::client)
        return FALSE;
    const ::Window client = e->client;
    const ::Window frame = tree_->frameOf(client);
    const auto rect = tree_->frameRect(client);
    if (!frame || !rect || !alive(d, client))
        return FALSE;
    const bool manager = tree_->managerPresent();
    const Atoms& atoms = conn_.atoms();
    if (fl & (SWP_MOVE | SWP_SIZE)) {
        const LONG height = (fl & SWP_SIZE) ? cy : static_cast<LONG>(rect->cy);
        const int nx = (fl & SWP_MOVE) ? static_cast<int>(x) : rect->x;
        const int ny =
            (fl & SWP_MOVE) ? static_cast<int>(tree_->screenHeight() - (y + height)) : rect->y;
        if (manager) {
            // North-west gravity puts the frame's corner at x, y; source 2 is a pager's
            // request, which managers honour without checks on the user's focus.
            long flags = 1 | (2L << 12);
            if (fl & SWP_MOVE)
                flags |= (1L << 8) | (1L << 9);
            long w = 0, h = 0;
            if ((fl & SWP_SIZE)) {
                XWindowAttributes a;
                XGetWindowAttributes(d, client, &a);
                w = cx - (static_cast<long>(rect->cx) - a.width);
                h = cy - (static_cast<long>(rect->cy) - a.height);
                flags |= (1L << 10) | (1L << 11);
            }
            clientMessage(d, conn_.root(), client, atoms.netMoveResizeWindow, flags, nx, ny, w, h);
        } else if (frame != client) {
            // A manager without EWMH (twm) answers the client's own request, and puts the
            // frame's outer corner where the client asked less the frame's border.
            XWindowAttributes a;
            XGetWindowAttributes(d, frame, &a);
            if (fl & SWP_SIZE) {
                XWindowAttributes ca;
                XGetWindowAttributes(d, client, &ca);
                XMoveResizeWindow(
                    d, client, nx + a.border_width, ny + a.border_width,
                    static_cast<unsigned>(std::max<long>(cx - (rect->cx - ca.width), 1)),
                    static_cast<unsigned>(std::max<long>(cy - (rect->cy - ca.height), 1)));
            } else {
                XMoveWindow(d, client, nx + a.border_width, ny + a.border_width);
            }
        } else if (fl & SWP_SIZE) {
            XMoveResizeWindow(d, frame, nx, ny, static_cast<unsigned>(std::max<LONG>(cx, 1)),
                              static_cast<unsigned>(std::max<LONG>(cy, 1)));
        } else {
            XMoveWindow(d, frame, nx, ny);
        }
        log::record("move", {{"hwnd", hwnd},
                             {"xid", client},
                             {"window", nameOf(client)},
                             {"x", x},
                             {"y", y},
                             {"cx", (fl & SWP_SIZE) ? cx : static_cast<LONG>(rect->cx)},
                             {"cy", height}});
    }
    if (fl & SWP_ZORDER) {
        const bool top = behind != HWND_BOTTOM;
        if (manager)
            // A restack raises without taking the focus, as a pager would.
            clientMessage(d, conn_.root(), client, atoms.netRestackWindow, 2, None,
                          top ? Above : Below);
        else if (top)
            XRaiseWindow(d, client);  // a manager's frame follows its client's request
        else
            XLowerWindow(d, client);
        log::record(top ? "raise" : "lower",
                    {{"hwnd", hwnd}, {"xid", client}, {"window", nameOf(client)}});
    }
    XFlush(d);
    return TRUE;
}

}  // namespace host::x11
