// Other programs' windows as handles: each window the window manager lists gets a tag-0
// handle the first time it is seen, and two more for its virtual scroll bars (class "#8", no
// area, one vertical), so the program finds bars on it as on any desktop. Handles are never
// reused; a window's three name nothing once it has left the list. A compositor whose window
// list we cannot read has one stand-in window, the whole output: the wheel still reaches
// whatever is under the cursor there.
#include "host/wayland/wayland_desktop_impl.h"
#include "host/window.h"

namespace host::wayland {
namespace {

// The virtual scroll bars' window ids.
constexpr ULONG kVerticalBarId = 0x8006;
constexpr ULONG kHorizontalBarId = 0x8007;
// A list read this recently is still good: one scroll-bar search asks a dozen questions.
constexpr auto kListFresh = std::chrono::milliseconds(40);
// A look for the cursor (4 to 6 ms) and the lookup after it fit well in what is left of a
// list younger than this.
constexpr auto kListLapsing = kListFresh / 2;

}  // namespace

const std::vector<ForeignWindow>& WaylandDesktop::windowsLocked(bool fresh) {
    const auto now = std::chrono::steady_clock::now();
    if (!fresh && snapshot_.valid && now - snapshot_.taken < kListFresh)
        return snapshot_.windows;
    if (family_.windows) {
        if (auto list = family_.windows->windows())
            snapshot_.windows = std::move(*list);
        else
            snapshot_.windows.clear();  // a manager that does not answer shows no windows
    } else {
        const SIZEL size = conn_.outputSize();
        snapshot_.windows = {ForeignWindow{
            0, "", "", OutRect{0, 0, static_cast<int>(size.cx), static_cast<int>(size.cy)}, false}};
    }
    snapshot_.taken = now;
    snapshot_.valid = true;
    return snapshot_.windows;
}

void WaylandDesktop::spoilListLocked() {
    snapshot_.valid = false;
    ++snapshot_.spoiled;
}

WaylandDesktop::ListAsked WaylandDesktop::askListIfLapsing() {
    ListAsked asked;
    if (!family_.windows)
        return asked;
    std::lock_guard guard(treeLock_);
    asked.at = std::chrono::steady_clock::now();
    if (snapshot_.valid && asked.at - snapshot_.taken < kListLapsing)
        return asked;
    asked.spoiled = snapshot_.spoiled;
    asked.request = family_.windows->requestWindows();
    return asked;
}

void WaylandDesktop::keepList(ListAsked& asked) {
    if (!asked.request)
        return;
    if (asked.request->fd() >= 0)
        asked.request->wait();
    auto list = asked.request->take();
    asked.request.reset();  // gives back the manager's connection before the list's lock
    // One that failed is left to the next lookup, which asks again and waits.
    if (!list)
        return;
    std::lock_guard guard(treeLock_);
    if (snapshot_.spoiled != asked.spoiled || (snapshot_.valid && snapshot_.taken >= asked.at))
        return;
    snapshot_.windows = std::move(*list);
    snapshot_.taken = asked.at;
    snapshot_.valid = true;
}

const ForeignWindow* WaylandDesktop::windowLocked(std::uint64_t id) {
    for (const ForeignWindow& w : windowsLocked())
        if (w.id == id)
            return &w;
    return nullptr;
}

HWND WaylandDesktop::handleOfLocked(std::uint64_t id) {
    if (auto it = handles_.find(id); it != handles_.end())
        return it->second;
    const HWND h = nextSerial_;
    nextSerial_ += 3;
    handles_[id] = h;
    entries_[h] = {id, Role::window, h};
    entries_[h + 1] = {id, Role::verticalBar, h};
    entries_[h + 2] = {id, Role::horizontalBar, h};
    return h;
}

const Entry* WaylandDesktop::findLocked(HWND hwnd) {
    auto it = entries_.find(hwnd);
    if (it == entries_.end() || !windowLocked(it->second.id))
        return nullptr;
    return &it->second;
}

OutRect WaylandDesktop::toOutput(const RECTL& r) const {
    const LONG height = conn_.outputSize().cy;
    return {static_cast<int>(r.xLeft), static_cast<int>(height - r.yTop),
            static_cast<int>(r.xRight - r.xLeft), static_cast<int>(r.yTop - r.yBottom)};
}

bool WaylandDesktop::isForeignWindow(HWND hwnd) {
    std::lock_guard guard(treeLock_);
    return findLocked(hwnd) != nullptr;
}

HWND WaylandDesktop::foreignWindowFromPoint(POINTL pt, bool) {
    const LONG height = conn_.outputSize().cy;
    const int x = static_cast<int>(pt.x), y = static_cast<int>(height - 1 - pt.y);
    std::lock_guard guard(treeLock_);
    // The bars have no area, so the deepest window is the window itself.
    for (const ForeignWindow& w : windowsLocked())
        if (w.rect.contains(x, y))
            return handleOfLocked(w.id);
    return 0;
}

std::vector<HWND> WaylandDesktop::foreignChildren(HWND parent) {
    std::lock_guard guard(treeLock_);
    std::vector<HWND> kids;
    if (parent == HWND_DESKTOP) {
        for (const ForeignWindow& w : windowsLocked())
            kids.push_back(handleOfLocked(w.id));
    } else if (const Entry* e = findLocked(parent); e && e->role == Role::window) {
        kids = {parent + 1, parent + 2};
    }
    return kids;
}

HWND WaylandDesktop::foreignQueryWindow(HWND hwnd, LONG cmd) {
    std::lock_guard guard(treeLock_);
    const Entry* e = findLocked(hwnd);
    if (!e)
        return 0;
    if (e->role != Role::window) {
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
            const std::uint64_t id = e->id;
            const auto& list = windowsLocked();
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].id == id) {
                    if (cmd == QW_NEXT && i + 1 < list.size())
                        return handleOfLocked(list[i + 1].id);
                    if (cmd == QW_PREV && i > 0)
                        return handleOfLocked(list[i - 1].id);
                }
            return 0;
        }
        default:
            return 0;
    }
}

bool WaylandDesktop::foreignClassName(HWND hwnd, std::string& name) {
    std::lock_guard guard(treeLock_);
    const Entry* e = findLocked(hwnd);
    if (!e)
        return false;
    if (e->role != Role::window) {
        name = "#8";
        return true;
    }
    const ForeignWindow* w = windowLocked(e->id);
    if (w)
        name = w->appId;
    return w != nullptr;
}

bool WaylandDesktop::foreignWindowULong(HWND hwnd, LONG index, ULONG& value) {
    std::lock_guard guard(treeLock_);
    const Entry* e = findLocked(hwnd);
    if (!e)
        return false;
    if (index == QWL_STYLE) {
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

bool WaylandDesktop::foreignWindowPos(HWND hwnd, SWP& swp) {
    const LONG height = conn_.outputSize().cy;
    std::lock_guard guard(treeLock_);
    const Entry* e = findLocked(hwnd);
    if (!e)
        return false;
    swp = SWP{};
    swp.hwnd = hwnd;
    if (e->role != Role::window)
        return true;  // the bars have no area
    const ForeignWindow* w = windowLocked(e->id);
    if (!w)
        return false;
    const OutRect& r = w->rect;
    swp.x = r.x;
    swp.y = height - (r.y + r.cy);
    swp.cx = r.cx;
    swp.cy = r.cy;
    return true;
}

bool WaylandDesktop::foreignOrigin(HWND hwnd, POINTL& origin) {
    const LONG height = conn_.outputSize().cy;
    std::lock_guard guard(treeLock_);
    const Entry* e = findLocked(hwnd);
    if (!e)
        return false;
    const ForeignWindow* w = windowLocked(e->id);
    if (!w)
        return false;
    const OutRect& r = w->rect;
    origin = {r.x, height - (r.y + r.cy)};
    return true;
}

}  // namespace host::wayland
