// Visibility, positions, sizes, mapping between coordinate spaces, invalidation, and the
// system values. Positions are relative to the parent; desktop coordinates have their origin
// at the bottom left of the screen.
#include <algorithm>

#include "host/win/desktop.h"
#include "host/win/state.h"
#include "host/win/window_internal.h"
#include "host/window.h"

namespace host::win {

// Registry lock held. A window that is not showing is left unmarked, and its children with it.
void markInvalid(Window* w, bool includeChildren) {
    if (!isShowing(w))
        return;
    {
        std::lock_guard guard(w->queue->lock);
        // A handle is listed once at most, so one erase validates the window however often it was
        // invalidated.
        if (std::find(w->queue->invalid.begin(), w->queue->invalid.end(), w->hwnd) ==
            w->queue->invalid.end())
            w->queue->invalid.push_back(w->hwnd);
        // Called with the queue lock still held: it updates the `timed` flag that nextMessage
        // reads first and wakes an owner asleep in waitForMessage.
        changed(w->queue);
    }
    // The queue lock is released by now. Children often share their parent's queue, and taking the
    // lock twice on one thread would deadlock.
    if (includeChildren)
        for (HWND c : w->children)
            markInvalid(findWindow(c), true);
}

// Registry lock held. `timed` is not recomputed here; left set, it only makes nextMessage look at
// the lists once more under the lock.
void clearInvalid(Window* w) {
    {
        std::lock_guard guard(w->queue->lock);
        std::erase(w->queue->invalid, w->hwnd);
    }
    for (HWND c : w->children)
        clearInvalid(findWindow(c));
}

// Ends the run of WM_PAINT messages: nextMessage leaves the mark in place, so a window keeps being
// asked until it is erased. Children keep their own marks.
void markValid(HWND hwnd) {
    std::lock_guard guard(registry().lock);
    if (Window* w = findWindow(hwnd)) {
        std::lock_guard queueGuard(w->queue->lock);
        std::erase(w->queue->invalid, hwnd);
    }
}

bool isInvalid(HWND hwnd) {
    std::lock_guard guard(registry().lock);
    Window* w = findWindow(hwnd);
    if (!w)
        return false;
    std::lock_guard queueGuard(w->queue->lock);
    return std::find(w->queue->invalid.begin(), w->queue->invalid.end(), hwnd) !=
           w->queue->invalid.end();
}

// Takes a copy of the state under the registry lock and tells the desktop after releasing it.
// Child windows and windows already gone are passed over.
void notifyTopLevelChanged(HWND hwnd) {
    SWP pos{};
    bool showing;
    {
        std::lock_guard guard(registry().lock);
        Window* w = findWindow(hwnd);
        if (!w || w->parent != HWND_DESKTOP)
            return;
        // SWP holds height before width and y before x.
        pos = {0, w->cy, w->cx, w->y, w->x, 0, hwnd, 0, 0};
        showing = isShowing(w);
    }
    desktop().ownWindowChanged(hwnd, pos, showing);
}

}  // namespace host::win

using namespace host::win;

namespace {

// Process tags start at 1, so tag 0 leaves only the reserved values up to HWND_BOTTOM and, above
// them, the desktop's own windows.
bool isForeign(HWND hwnd) {
    return tagOf(hwnd) == 0 && hwnd > HWND_BOTTOM;
}

// Where a window's coordinate space has its origin, in desktop coordinates.
bool originOf(HWND hwnd, POINTL& origin) {
    if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT) {
        origin = {0, 0};
        return true;
    }
    if (isForeign(hwnd))
        return host::desktop().foreignOrigin(hwnd, origin);
    std::lock_guard guard(registry().lock);
    Window* w = findWindow(hwnd);
    if (!w)
        return false;
    origin = desktopOrigin(w);
    return true;
}

// A size change noted under the registry lock, to be sent as WM_SIZE once the lock is released.
struct SizeChange {
    HWND hwnd;
    LONG oldCx, oldCy, cx, cy;
};

// Registry lock held. Sets a window's size; a frame's client follows inside the border.
void resize(Window* w, LONG cx, LONG cy, std::vector<SizeChange>& changes) {
    // An unchanged size adds no entry, so it causes no WM_SIZE and no repaint.
    if (cx == w->cx && cy == w->cy)
        return;
    // Noted before the fields are overwritten, as the old size is read from them. A frame's entry
    // thus comes before its client's.
    changes.push_back({w->hwnd, w->cx, w->cy, cx, cy});
    w->cx = cx;
    w->cy = cy;
    if (w->frame && w->client)
        if (Window* c = findWindow(w->client)) {
            c->x = w->borderX;
            c->y = w->borderY;
            // With a border of 4, a 200 by 100 frame gives its client 192 by 92 at (4, 4). A frame
            // 6 wide would give -2, which is raised to 0.
            resize(c, std::max(0, cx - 2 * w->borderX), std::max(0, cy - 2 * w->borderY), changes);
        }
}

}  // namespace

// Works in three steps: all changes are made under the registry lock, then WM_SIZE goes to each
// resized window, then the desktop hears of a top-level window. Fields whose flag is not set in
// `fl` are ignored.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    if (isForeign(hwnd))
        return host::desktop().setForeignWindowPos(hwnd, hwndInsertBehind, x, y, cx, cy, fl)
                   ? TRUE
                   : fail(WINERR_INVALID_HWND);
    if ((fl & SWP_SIZE) && (cx < 0 || cy < 0))
        return fail(WINERR_PARAMETER_OUT_OF_RANGE);
    std::vector<SizeChange> sizes;
    bool topLevel;
    {
        std::lock_guard guard(registry().lock);
        Window* w = findWindow(hwnd);
        if (!w)
            return fail(WINERR_INVALID_HWND);
        std::vector<HWND>* siblings = siblingsOf(w);
        // Checked before anything is changed, so a refused call leaves the window as it was. The
        // window cannot go behind itself, because it is taken out of the list before the given
        // sibling is looked up.
        if ((fl & SWP_ZORDER) && hwndInsertBehind != HWND_TOP && hwndInsertBehind != HWND_BOTTOM &&
            (hwndInsertBehind == hwnd ||
             std::find(siblings->begin(), siblings->end(), hwndInsertBehind) == siblings->end()))
            return fail(WINERR_INVALID_HWND);
        bool wasShowing = isShowing(w);
        if (fl & SWP_MOVE) {
            w->x = x;
            w->y = y;
        }
        if (fl & SWP_SIZE)
            resize(w, cx, cy, sizes);
        // With siblings A, B, C from bottom to top, putting A behind C first leaves B, C and then
        // gives B, A, C.
        if (fl & SWP_ZORDER) {
            std::erase(*siblings, hwnd);
            if (hwndInsertBehind == HWND_TOP)
                siblings->push_back(hwnd);
            else if (hwndInsertBehind == HWND_BOTTOM)
                siblings->insert(siblings->begin(), hwnd);
            else  // the list runs bottom to top: just below the given sibling
                siblings->insert(std::find(siblings->begin(), siblings->end(), hwndInsertBehind),
                                 hwnd);
        }
        if (fl & SWP_SHOW)
            w->style |= WS_VISIBLE;
        // Comes after SWP_SHOW, so hiding wins when both flags are given.
        if (fl & SWP_HIDE)
            w->style &= ~WS_VISIBLE;
        bool showing = isShowing(w);
        // Only a window that has just appeared or changed size is repainted; a plain move or
        // reordering marks nothing. One that stops showing loses its marks, and those of its
        // children, so no WM_PAINT is made for it.
        if (showing && (!wasShowing || !sizes.empty()))
            markInvalid(w, true);
        else if (wasShowing && !showing)
            clearInvalid(w);
        // Kept in a local because `w` may be freed once the lock is released.
        topLevel = w->parent == HWND_DESKTOP;
    }
    // Sent without the registry lock, since a procedure may call back into these functions and
    // another thread's window makes us wait. Handles are used, not pointers: if one procedure
    // destroys a later window, that send just fails.
    for (const SizeChange& c : sizes)
        sendMessage(c.hwnd, WM_SIZE, MPFROM2SHORT(c.oldCx, c.oldCy), MPFROM2SHORT(c.cx, c.cy));
    // Reads the window afresh, so the desktop sees whatever the WM_SIZE procedures left behind.
    if (topLevel && (fl & (SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW | SWP_HIDE)))
        notifyTopLevelChanged(hwnd);
    return TRUE;
}

// The zeros are ignored, as no move, size or order flag is set. Showing a window that already
// shows does not repaint it.
BOOL WinShowWindow(HWND hwnd, BOOL show) {
    return WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, show ? SWP_SHOW : SWP_HIDE);
}

BOOL WinEnableWindow(HWND hwnd, BOOL enable) {
    bool changedState;
    {
        std::lock_guard guard(registry().lock);
        Window* w = findWindow(hwnd);
        if (!w)
            return fail(WINERR_INVALID_HWND);
        bool enabled = !(w->style & WS_DISABLED);
        // `enable` may be any nonzero value, so it is reduced to a bool first: 5 on an enabled
        // window is no change and sends no WM_ENABLE.
        changedState = enabled != (enable != FALSE);
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    if (changedState)
        sendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return TRUE;
}

// Collects the marked handles under the locks and paints after releasing them. It erases no marks
// itself; that is left to the painting.
BOOL WinUpdateWindow(HWND hwnd) {
    std::vector<HWND> toPaint;
    {
        std::lock_guard guard(registry().lock);
        Window* w = findWindow(hwnd);
        if (!w)
            return fail(WINERR_INVALID_HWND);
        // A std::function so that it can call itself. Each queue lock is dropped before the
        // children are visited, as they may share the queue.
        std::function<void(Window*)> visit = [&](Window* v) {
            {
                std::lock_guard queueGuard(v->queue->lock);
                auto& inv = v->queue->invalid;
                if (std::find(inv.begin(), inv.end(), v->hwnd) != inv.end())
                    toPaint.push_back(v->hwnd);
            }
            for (HWND c : v->children)
                visit(findWindow(c));
        };
        visit(w);
    }
    // Painted now, parents first, instead of waiting for the queue to empty.
    for (HWND h : toPaint)
        sendMessage(h, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
    if (!pswp)
        return fail(WINERR_INVALID_PARAMETER);
    if (hwnd == HWND_DESKTOP) {
        SIZEL screen = host::desktop().screenSize();
        *pswp = {SWP_SHOW, screen.cy, screen.cx, 0, 0, HWND_TOP, HWND_DESKTOP, 0, 0};
        return TRUE;
    }
    if (isForeign(hwnd))
        return host::desktop().foreignWindowPos(hwnd, *pswp) ? TRUE : fail(WINERR_INVALID_HWND);
    std::lock_guard guard(registry().lock);
    Window* w = findWindow(hwnd);
    if (!w)
        return fail(WINERR_INVALID_HWND);
    *pswp = {0, w->cy, w->cx, w->y, w->x, 0, hwnd, 0, 0};
    // The next entry is the sibling just above: in A, B, C from bottom to top, B reports C and C
    // reports HWND_TOP. Given back to WinSetWindowPos with SWP_ZORDER, it keeps the same order.
    if (std::vector<HWND>* siblings = siblingsOf(w)) {
        auto it = std::find(siblings->begin(), siblings->end(), hwnd);
        pswp->hwndInsertBehind = it + 1 == siblings->end() ? HWND_TOP : *(it + 1);
    }
    return TRUE;
}

// The rectangle is in the window's own coordinates, so its origin is always (0, 0);
// WinMapWindowPoints gives its place elsewhere.
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) {
    if (!prcl)
        return fail(WINERR_INVALID_PARAMETER);
    if (hwnd == HWND_DESKTOP) {
        SIZEL screen = host::desktop().screenSize();
        *prcl = {0, 0, screen.cx, screen.cy};
        return TRUE;
    }
    if (isForeign(hwnd)) {
        SWP pos{};
        if (!host::desktop().foreignWindowPos(hwnd, pos))
            return fail(WINERR_INVALID_HWND);
        *prcl = {0, 0, pos.cx, pos.cy};
        return TRUE;
    }
    std::lock_guard guard(registry().lock);
    Window* w = findWindow(hwnd);
    if (!w)
        return fail(WINERR_INVALID_HWND);
    *prcl = {0, 0, w->cx, w->cy};
    return TRUE;
}

BOOL WinMapWindowPoints(HWND from, HWND to, PPOINTL pptl, LONG count) {
    if (count < 0 || (count > 0 && !pptl))
        return fail(WINERR_INVALID_PARAMETER);
    POINTL a, b;
    // Both origins are found before any point is touched, so a failure leaves the array unchanged.
    if (!originOf(from, a) || !originOf(to, b))
        return fail(WINERR_INVALID_HWND);
    // Goes by way of desktop coordinates: with origins (100, 50) and (30, 20), the point (5, 5)
    // becomes (75, 35).
    for (LONG i = 0; i < count; ++i) {
        pptl[i].x += a.x - b.x;
        pptl[i].y += a.y - b.y;
    }
    return TRUE;
}

// The whole window becomes invalid whatever rectangle is given: painting is cheap next to
// keeping update regions.
BOOL WinInvalidateRect(HWND hwnd, PRECTL, BOOL includeChildren) {
    std::lock_guard guard(registry().lock);
    // For the desktop, every top-level window is marked with its whole tree, whatever
    // includeChildren says.
    if (hwnd == HWND_DESKTOP) {
        for (HWND h : registry().desktopChildren)
            markInvalid(findWindow(h), true);
        return TRUE;
    }
    Window* w = findWindow(hwnd);
    if (!w)
        return fail(WINERR_INVALID_HWND);
    markInvalid(w, includeChildren != FALSE);
    return TRUE;
}

BOOL WinQueryPointerPos(HWND, PPOINTL pptl) {
    if (!pptl)
        return fail(WINERR_INVALID_PARAMETER);
    *pptl = host::desktop().pointerPos();
    return TRUE;
}

LONG WinQuerySysValue(HWND, LONG index) {
    switch (index) {
        case SV_CXSCREEN:
            return host::desktop().screenSize().cx;
        case SV_CYSCREEN:
            return host::desktop().screenSize().cy;
        case SV_CXBORDER:
        case SV_CYBORDER:
            return 1;
        case SV_CXDLGFRAME:
        case SV_CYDLGFRAME:
            return 3;
        case SV_CXSIZEBORDER:
        case SV_CYSIZEBORDER:
            return 4;
        default:
            return static_cast<LONG>(fail(WINERR_PARAMETER_OUT_OF_RANGE));
    }
}

BOOL WinTrackRect(HWND hwnd, HPS, PTRACKINFO pti) {
    if (!pti)
        return fail(WINERR_INVALID_PARAMETER);
    // The handle is only checked; the desktop is given the tracking data without it.
    if (hwnd != HWND_DESKTOP && !isOwnWindow(hwnd))
        return fail(WINERR_INVALID_HWND);
    return host::desktop().trackRect(*pti);
}
