// What reaches other programs' windows: scroll messages become wheel clicks at the pointer,
// and clicks passed on from the lens are replayed at their point. Moves and raises are in
// window_moves.cpp.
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
        // The wheel reaches whatever is under the pointer: post only while that is the client,
        // on this desktop's screen (on another X screen the place is that screen's). The
        // pointer query the scroll's own lookup has just made serves, so a click costs no
        // round trip of its own.
        const PointerAt at = pointerNow();
        const bool over =
            at.sameScreen && !tree_->isOwn(at.child) && tree_->clientAt(at.x, at.y) == entry.client;
        if (!over) {
            log::record("post-dropped",
                        {{"hwnd", hwnd},
                         {"xid", entry.client},
                         {"msg", msg},
                         {"mp2", mp2},
                         {"reason", at.sameScreen ? "pointer not over the window"
                                                  : "pointer on another X screen"}});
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
        if (!log::wanted())
            return TRUE;  // the title is a round trip, asked for the record only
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
        XTestFakeMotionEvent(d, conn_.screen(), at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
        XSync(d, False);
        delivered = waitForButtonsUp(kReplayWaitMs);
        XTestFakeMotionEvent(d, conn_.screen(), rx, ry, CurrentTime);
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

}  // namespace host::x11
