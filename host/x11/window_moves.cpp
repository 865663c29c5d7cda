// Moving and raising other programs' windows. A window manager does what it likes with a
// request: it may take a frame position for the client's, honour the client's gravity, grow
// the window, ignore a message it lists as supported, or refuse a tiled window outright. So
// every move and raise is read back from the X server, corrected once when the manager
// shifted it, done another way when the manager changed the size or ignored the request, and
// logged as refused when it still is not where it was sent.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/event_log.h"
#include "host/x11/coords.h"
#include "host/x11/x11_desktop_impl.h"

namespace host::x11 {
namespace {

// How long a manager may take to answer one request; a live one answers in a few ms.
constexpr int kManagerAnswerMs = 250;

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

bool sameRect(const XRect& a, const XRect& b) {
    return a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy;
}

std::vector<Atom> atomList(Display* d, ::Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<Atom> list;
    ErrorTrap trap(d);
    if (XGetWindowProperty(d, w, property, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        list.assign(atoms, atoms + count);
    }
    if (data)
        XFree(data);
    return list;
}

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

std::optional<XRect> X11Desktop::readFrame(::Window frame) {
    ErrorTrap trap(conn_.display());
    XWindowAttributes a;
    if (!XGetWindowAttributes(conn_.display(), frame, &a) || !trap.ok())
        return std::nullopt;
    return XRect{a.x, a.y, static_cast<unsigned>(a.width + 2 * a.border_width),
                 static_cast<unsigned>(a.height + 2 * a.border_width)};
}

std::optional<XRect> X11Desktop::waitForFrame(::Window frame, const XRect& from,
                                              const XRect& want) {
    Display* d = conn_.display();
    std::optional<XRect> now;
    for (int waited = 0; waited <= kManagerAnswerMs; waited += 2) {
        XSync(d, False);
        now = readFrame(frame);
        if (!now || sameRect(*now, want))
            return now;
        // A manager that moves the frame elsewhere has answered; give it a moment to finish.
        if (!sameRect(*now, from)) {
            pause(5);
            XSync(d, False);
            return readFrame(frame);
        }
        pause(2);
    }
    return now;
}

bool X11Desktop::supported(Atom property) {
    const auto list = atomList(conn_.display(), conn_.root(), conn_.atoms().netSupported);
    return std::find(list.begin(), list.end(), property) != list.end();
}

// On top: no window of another program that takes part in the stacking lies above the frame.
// Docks and windows kept above are left out: no raise passes them.
bool X11Desktop::onTop(::Window frame) {
    Display* d = conn_.display();
    ::Window r, parent, *kids = nullptr;
    unsigned n = 0;
    ErrorTrap trap(d);
    if (!XQueryTree(d, conn_.root(), &r, &parent, &kids, &n))
        return false;
    std::vector<::Window> order(kids, kids + n);
    if (kids)
        XFree(kids);
    auto it = std::find(order.begin(), order.end(), frame);
    if (it == order.end())
        return false;
    const Atoms& atoms = conn_.atoms();
    for (++it; it != order.end(); ++it) {
        if (tree_->isOwn(*it))
            continue;
        // Some managers' frames are override-redirect (fluxbox's): what counts is a client.
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, *it, &a) || a.map_state != IsViewable)
            continue;
        const ::Window client = tree_->clientOfFrame(*it);
        if (!client)
            continue;  // a manager's own window or a menu, not another program's window
        const auto types = atomList(d, client, atoms.netWmWindowType);
        const auto states = atomList(d, client, atoms.netWmState);
        const bool dock =
            std::find(types.begin(), types.end(), atoms.netWmWindowTypeDock) != types.end();
        const bool above =
            std::find(states.begin(), states.end(), atoms.netWmStateAbove) != states.end();
        if (!dock && !above)
            return false;
    }
    return true;
}

// Raises (or lowers) the client by the first way the manager honours, which is then tried
// first for the next window. False when the frame is still not on top.
bool X11Desktop::restack(::Window client, ::Window frame, bool top, std::string& how) {
    Display* d = conn_.display();
    if (!top) {
        XLowerWindow(d, client);  // a manager's frame follows its client's request
        how = "configure request";
        return true;
    }
    if (onTop(frame)) {
        how = "already on top";
        return true;
    }
    const bool manager = tree_->managerPresent();
    const Atoms& atoms = conn_.atoms();
    enum Way { restackMessage, configureRequest, activate, kWays };
    static constexpr const char* kNames[] = {"restack message", "configure request", "activation"};
    auto attempt = [&](int way) {
        switch (way) {
            case restackMessage:  // raises without taking the focus, as a pager would
                if (!manager || !supported(atoms.netRestackWindow))
                    return false;
                clientMessage(d, conn_.root(), client, atoms.netRestackWindow, 2, None, Above);
                break;
            case configureRequest:
                XRaiseWindow(d, client);
                break;
            case activate:  // also gives it the focus: the last resort
                if (!manager || !supported(atoms.netActiveWindow))
                    return false;
                clientMessage(d, conn_.root(), client, atoms.netActiveWindow, 2, CurrentTime, None);
                break;
            default:
                return false;
        }
        for (int waited = 0; waited <= kManagerAnswerMs; waited += 2) {
            XSync(d, False);
            if (onTop(frame))
                return true;
            pause(2);
        }
        return false;
    };
    if (raiseWay_ >= 0 && attempt(raiseWay_)) {
        how = kNames[raiseWay_];
        return true;
    }
    for (int way = 0; way < kWays; ++way)
        if (way != raiseWay_ && attempt(way)) {
            raiseWay_ = way;
            how = kNames[way];
            return true;
        }
    how = "the window manager left it below another window";
    return false;
}

// Asks for the frame's top-left corner at (x, y) (X coordinates), by the manager's message
// or by the client's own configure request.
void X11Desktop::requestMove(::Window client, ::Window frame, const MoveWay& way, int x, int y) {
    Display* d = conn_.display();
    if (frame == client) {
        XMoveWindow(d, frame, x, y);  // nobody frames it: it is moved directly
        return;
    }
    if (!way.viaClient && tree_->managerPresent() && supported(conn_.atoms().netMoveResizeWindow)) {
        // North-west gravity puts the frame's corner at x, y; source 2 is a pager's request,
        // which managers honour without checks on the user's focus.
        const long flags = 1 | (1L << 8) | (1L << 9) | (2L << 12);
        clientMessage(d, conn_.root(), client, conn_.atoms().netMoveResizeWindow, flags, x, y);
        return;
    }
    // The client's own request is placed by its gravity: static gravity names the client's own
    // corner, the others the frame's outer corner (less the frame's border, as twm reads it).
    XSizeHints hints{};
    long supplied = 0;
    const bool gravity =
        XGetWMNormalHints(d, client, &hints, &supplied) && (hints.flags & PWinGravity);
    if (gravity && hints.win_gravity == StaticGravity) {
        int cx = 0, cy = 0;
        ::Window child;
        XTranslateCoordinates(d, client, frame, 0, 0, &cx, &cy, &child);
        XWindowAttributes fa;
        XGetWindowAttributes(d, frame, &fa);
        XMoveWindow(d, client, x + cx + fa.border_width, y + cy + fa.border_width);
    } else {
        XWindowAttributes fa;
        XGetWindowAttributes(d, frame, &fa);
        XMoveWindow(d, client, x + fa.border_width, y + fa.border_width);
    }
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
    if (!frame || !alive(d, client)) {
        moveWays_.erase(client);
        return FALSE;
    }
    const auto before = readFrame(frame);
    if (!before)
        return FALSE;
    const std::string name = nameOf(client);
    BOOL done = TRUE;
    if (fl & SWP_SIZE) {
        done = resizeForeign(client, frame, *before, x, y, cx, cy, fl);
    } else if (fl & SWP_MOVE) {
        const XRect want{
            static_cast<int>(x),
            static_cast<int>(tree_->screenHeight() - (y + static_cast<LONG>(before->cy))),
            before->cx, before->cy};
        MoveWay& way = moveWays_[client];
        std::optional<XRect> now = before;
        std::string how;
        for (int attempt = 0; attempt < 3 && now && !sameRect(*now, want); ++attempt) {
            const XRect from = *now;
            requestMove(client, frame, way, want.x + way.dx, want.y + way.dy);
            now = waitForFrame(frame, from, want);
            if (!now || sameRect(*now, from))
                break;  // gone, or the manager did nothing with it
            if (now->cx != want.cx || now->cy != want.cy) {
                // The manager changed the size (fluxbox grows a window at every message): the
                // size goes back and the client's own requests move it from now on.
                XWindowAttributes ca;
                XGetWindowAttributes(d, client, &ca);
                XResizeWindow(d, client,
                              static_cast<unsigned>(std::max<long>(
                                  ca.width - (static_cast<long>(now->cx) - want.cx), 1)),
                              static_cast<unsigned>(std::max<long>(
                                  ca.height - (static_cast<long>(now->cy) - want.cy), 1)));
                way = MoveWay{true, 0, 0};
                now = waitForFrame(frame, *now, XRect{now->x, now->y, want.cx, want.cy});
                how = "size restored; the client's own request";
            } else if (now->x != want.x || now->y != want.y) {
                // The manager placed it off by a constant (its decorations, the client's
                // gravity): the next request allows for it.
                way.dx += want.x - now->x;
                way.dy += want.y - now->y;
            }
        }
        if (now)
            tree_->noteFrame(frame, *now);
        const bool there = now && sameRect(*now, want);
        nlohmann::json record{{"hwnd", hwnd}, {"xid", client}, {"window", name}, {"x", x},
                              {"y", y},       {"cx", want.cx}, {"cy", want.cy}};
        if (!how.empty())
            record["how"] = how;
        if (way.dx || way.dy)
            record["allowance"] = {way.dx, way.dy};  // what the manager adds, taken off
        if (!there) {
            if (now) {
                const RECTL at = toDesktop(*now, tree_->screenHeight());
                record["at"] = {at.xLeft, at.yBottom, at.xRight - at.xLeft, at.yTop - at.yBottom};
            }
            record["reason"] = now ? "the window manager put it elsewhere" : "the window is gone";
        }
        log::record(there ? "move" : "move-refused", record);
        done = there ? TRUE : FALSE;
    }
    if (fl & SWP_ZORDER) {
        const bool top = behind != HWND_BOTTOM;
        std::string how;
        const bool raised = restack(client, frame, top, how);
        log::record(raised ? (top ? "raise" : "lower") : "raise-refused",
                    {{"hwnd", hwnd}, {"xid", client}, {"window", name}, {"how", how}});
        // Only a raise asked for alone answers for itself; with a move, the move does.
        if (!raised && !(fl & (SWP_MOVE | SWP_SIZE)))
            done = FALSE;
    }
    XFlush(d);
    return done;
}

// A size change (the host's callers move and size together only now and then): the request
// as the client's own, read back once.
BOOL X11Desktop::resizeForeign(::Window client, ::Window frame, const XRect& before, LONG x, LONG y,
                               LONG cx, LONG cy, ULONG fl) {
    Display* d = conn_.display();
    const int nx = (fl & SWP_MOVE) ? static_cast<int>(x) : before.x;
    const int ny = (fl & SWP_MOVE) ? static_cast<int>(tree_->screenHeight() - (y + cy)) : before.y;
    const XRect want{nx, ny, static_cast<unsigned>(std::max<LONG>(cx, 1)),
                     static_cast<unsigned>(std::max<LONG>(cy, 1))};
    if (frame == client) {
        XMoveResizeWindow(d, frame, nx, ny, want.cx, want.cy);
    } else {
        XWindowAttributes ca, fa;
        XGetWindowAttributes(d, client, &ca);
        XGetWindowAttributes(d, frame, &fa);
        XMoveResizeWindow(d, client, nx + fa.border_width, ny + fa.border_width,
                          static_cast<unsigned>(
                              std::max<long>(cx - (static_cast<long>(before.cx) - ca.width), 1)),
                          static_cast<unsigned>(
                              std::max<long>(cy - (static_cast<long>(before.cy) - ca.height), 1)));
    }
    const auto now = waitForFrame(frame, before, want);
    if (now)
        tree_->noteFrame(frame, *now);
    const bool there = now && sameRect(*now, want);
    log::record(
        there ? "move" : "move-refused",
        {{"xid", client}, {"window", nameOf(client)}, {"x", x}, {"y", y}, {"cx", cx}, {"cy", cy}});
    return there ? TRUE : FALSE;
}

}  // namespace host::x11
