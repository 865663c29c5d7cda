// What reaches other programs' windows: scroll messages become wheel steps of the virtual
// pointer (the compositor sends them to the surface under the cursor), clicks passed on from
// the lens are replayed at their point, and moves and raises go through the window manager,
// whose own list then tells where the window went.
#include <linux/input-event-codes.h>

#include <chrono>
#include <optional>
#include <thread>

#include "host/base/scroll_output.h"
#include "host/event_log.h"
#include "host/wayland/wayland_desktop_impl.h"
#include "host/window.h"

namespace host::wayland {

BOOL WaylandDesktop::postToForeign(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Entry entry;
    {
        std::lock_guard guard(treeLock_);
        const Entry* e = findLocked(hwnd);
        if (!e)
            return FALSE;
        entry = *e;
    }
    if (msg == WM_VSCROLL || msg == WM_HSCROLL)
        return wheel(entry, hwnd, msg, mp1, mp2);
    log::record("post",
                {{"hwnd", hwnd}, {"con", entry.id}, {"msg", msg}, {"mp1", mp1}, {"mp2", mp2}});
    return TRUE;
}

BOOL WaylandDesktop::wheel(const Entry& entry, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    const USHORT command = USHORT2FROMMP(mp2);
    auto drop = [&](const char* reason) {
        log::record(
            "post-dropped",
            {{"hwnd", hwnd}, {"con", entry.id}, {"msg", msg}, {"mp2", mp2}, {"reason", reason}});
        return TRUE;
    };
    if (command < SB_LINEUP || command > SB_PAGEDOWN)
        return drop("not a line or page command");
    // The wheel reaches whatever is under the cursor: post only while that is the window.
    const POINTL at = pointerPos();
    std::string name;
    {
        std::lock_guard guard(treeLock_);
        const SIZEL size = conn_.outputSize();
        const int x = static_cast<int>(at.x), y = static_cast<int>(size.cy - 1 - at.y);
        const ForeignWindow* under = nullptr;
        for (const ForeignWindow& w : windowsLocked())
            if (w.rect.contains(x, y)) {
                under = &w;
                break;
            }
        if (!under || under->id != entry.id)
            return drop("pointer not over the window");
        name = under->appId;
    }
    const bool towardStart = command == SB_LINEUP || command == SB_PAGEUP;  // up and left
    const int steps = command >= SB_PAGEUP ? pageClicks_.load() : 1;
    // The virtual wheel service, where start-up installed it, takes the steps first: the
    // compositor sends them to the surface under the cursor as it does a mouse's.
    std::string outputError;
    const bool vertical = msg == WM_VSCROLL;
    const int serviceSteps = (towardStart == vertical) ? steps : -steps;  // up, right: positive
    const WheelPost viaService = postWheelOutput(vertical, serviceSteps, outputError);
    if (viaService == WheelPost::Failed && !outputError.empty())
        log::record("wheel-output-failed", {{"reason", outputError}});
    if (viaService != WheelPost::Done) {
        if (!family_.pointer)
            return drop("no virtual pointer");
        WlLock lock(conn_);
        if (conn_.lost())
            return drop("the compositor is gone");
        for (int i = 0; i < steps; ++i)
            family_.pointer->wheelStep(msg == WM_VSCROLL, towardStart ? -1 : 1);
        conn_.flush();
    }
    log::record("post", {{"hwnd", hwnd},
                         {"con", entry.id},
                         {"window", name},
                         {"msg", msg},
                         {"mp1", mp1},
                         {"mp2", mp2},
                         {"steps", steps},
                         {"direction", towardStart ? -1 : 1}});
    return TRUE;
}

MRESULT WaylandDesktop::sendToForeign(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Entry entry;
    {
        std::lock_guard guard(treeLock_);
        const Entry* e = findLocked(hwnd);
        if (!e)
            return 0;
        entry = *e;
    }
    if (msg == WM_BUTTON1CLICK || msg == WM_BUTTON2CLICK)
        return replayClick(entry, hwnd, msg, mp1);
    // Presses, releases and the rest are answered by the replayed click itself.
    log::record("send",
                {{"hwnd", hwnd}, {"con", entry.id}, {"msg", msg}, {"mp1", mp1}, {"mp2", mp2}});
    return 0;
}

void WaylandDesktop::setOwnInputEmpty(bool empty) {
    for (auto& [hwnd, w] : own_) {
        if (!w.shown)
            continue;
        wl_surface_set_input_region(w.surface, empty ? emptyRegion_ : nullptr);
        wl_surface_commit(w.surface);
    }
}

// The click reaches the window under the mapped point: our surfaces let input through for a
// moment, the cursor goes there, clicks and comes back. Our surfaces take input again before
// the cursor comes back, since the compositor looks at what is under the cursor when it
// moves, not when an input region changes.
MRESULT WaylandDesktop::replayClick(const Entry& entry, HWND hwnd, ULONG msg, MPARAM mp1) {
    if (!family_.pointer) {
        log::record("replay-dropped",
                    {{"hwnd", hwnd}, {"msg", msg}, {"reason", "no virtual pointer"}});
        return 0;
    }
    OutRect frame;
    {
        std::lock_guard guard(treeLock_);
        const ForeignWindow* w = windowLocked(entry.id);
        if (!w)
            return 0;
        frame = w->rect;
    }
    const int x = frame.x + SHORT1FROMMP(mp1);
    const int y = frame.y + frame.cy - 1 - SHORT2FROMMP(mp1);
    const std::uint32_t button = msg == WM_BUTTON1CLICK ? BTN_LEFT : BTN_RIGHT;
    int backX, backY;
    {
        std::lock_guard guard(pointerLock_);
        backX = cursorX_, backY = cursorY_;
    }
    {
        WlLock lock(conn_);
        if (conn_.lost())
            return 0;
        setOwnInputEmpty(true);
        family_.pointer->moveTo(x, y);
        family_.pointer->button(button, true);
        family_.pointer->button(button, false);
        setOwnInputEmpty(false);
        family_.pointer->moveTo(backX, backY);
        conn_.roundtrip();
    }
    notePointer(backX, backY);
    log::record("replay", {{"hwnd", hwnd},
                           {"con", entry.id},
                           {"msg", msg},
                           {"x", x},
                           {"y", y},
                           {"button", msg == WM_BUTTON1CLICK ? 1 : 2}});
    return 0;
}

BOOL WaylandDesktop::setForeignWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG, LONG,
                                         ULONG fl) {
    const LONG height = conn_.outputSize().cy;
    std::lock_guard guard(treeLock_);
    const Entry* e = findLocked(hwnd);
    if (!e || e->role != Role::window)
        return FALSE;
    const std::uint64_t id = e->id;
    const ForeignWindow* w = windowLocked(id);
    if (!w)
        return FALSE;
    const std::string name = w->appId;
    OutRect before = w->rect;
    if ((fl & (SWP_MOVE | SWP_SIZE)) && !family_.windows) {
        log::record("move-refused", {{"hwnd", hwnd}, {"reason", "no window manager to ask"}});
        return FALSE;
    }
    if (fl & SWP_SIZE) {  // nothing asks this of another program's window yet
        log::record("move-refused", {{"hwnd", hwnd}, {"reason", "sizes are not changed here"}});
        return FALSE;
    }
    std::string error;
    if ((fl & SWP_MOVE) && !w->floating) {
        if (!family_.windows->makeMovable(id, error)) {
            log::record("move-refused", {{"hwnd", hwnd}, {"con", id}, {"reason", error}});
            return FALSE;
        }
        // The client answers its new floating state with a size of its own a moment later:
        // wait (a little) until two reads agree, or the move lands and then the window grows
        // away from where it was put.
        std::optional<OutRect> last;
        for (int read = 0; read < 20; ++read) {
            const ForeignWindow* now = nullptr;
            for (const ForeignWindow& f : windowsLocked(true))
                if (f.id == id)
                    now = &f;
            if (!now) {
                log::record("move-refused",
                            {{"hwnd", hwnd}, {"con", id}, {"reason", "the window went away"}});
                return FALSE;
            }
            if (last && *last == now->rect)
                break;
            last = now->rect;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        before = *last;
    }
    if (fl & SWP_MOVE) {
        // A window that was just made floating may still be taking its new size, which moves
        // its bottom edge: when it landed where it was asked but its height changed
        // meanwhile, it is moved again.
        const ForeignWindow* now = nullptr;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int top = static_cast<int>(height - (y + before.cy));
            if (!family_.windows->move(id, static_cast<int>(x), top, error)) {
                log::record("move-refused", {{"hwnd", hwnd}, {"con", id}, {"reason", error}});
                return FALSE;
            }
            // The manager's own list says where the window is now.
            now = nullptr;
            for (const ForeignWindow& f : windowsLocked(true))
                if (f.id == id)
                    now = &f;
            if (!now) {
                log::record("move-refused",
                            {{"hwnd", hwnd}, {"con", id}, {"reason", "the window went away"}});
                return FALSE;
            }
            const bool resized =
                now->rect.x == x && now->rect.y == top && now->rect.cy != before.cy;
            before = now->rect;
            if (!resized)
                break;
        }
        const LONG gotX = now->rect.x, gotY = height - (now->rect.y + now->rect.cy);
        log::record("move", {{"hwnd", hwnd},
                             {"con", id},
                             {"window", name},
                             {"x", x},
                             {"y", y},
                             {"readX", gotX},
                             {"readY", gotY},
                             {"cx", now->rect.cx},
                             {"cy", now->rect.cy}});
        if (gotX != x || gotY != y)
            return FALSE;
    }
    if (fl & SWP_ZORDER) {
        if (behind == HWND_BOTTOM || !family_.windows) {
            log::record("raise-refused",
                        {{"hwnd", hwnd},
                         {"reason", family_.windows ? "windows cannot be lowered here"
                                                    : "no window manager to ask"}});
            return (fl & SWP_MOVE) ? TRUE : FALSE;
        }
        if (!family_.windows->raise(id, error)) {
            log::record("raise-refused", {{"hwnd", hwnd}, {"con", id}, {"reason", error}});
            return FALSE;
        }
        spoilListLocked();
        log::record("raise", {{"hwnd", hwnd}, {"con", id}, {"window", name}});
    }
    return TRUE;
}

}  // namespace host::wayland
