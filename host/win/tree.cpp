// The window tree: parents, owners, z-order, enumeration, finding windows by id and point.
// Our top-level windows are in front of the desktop's foreign ones; the desktop backend
// answers for its windows after ours.
#include <algorithm>
#include <cstring>

#include "host/win/desktop.h"
#include "host/win/state.h"
#include "host/win/window_internal.h"
#include "host/window.h"

namespace host::win {

// Keeps our windows' parent and owner links and answers questions about them under the registry
// lock. Child lists are stored bottom to top, so readers that want the front window first walk
// them in reverse. Work that reaches window procedures or most desktop backend queries copies a
// list under the lock and releases it first. Handles with tag 0 above HWND_BOTTOM are treated as
// foreign and go to the backend.
std::vector<HWND>* siblingsOf(Window* w) {
    if (w->parent == HWND_DESKTOP)
        return &registry().desktopChildren;
    if (w->parent == HWND_OBJECT)
        return &registry().objectChildren;
    Window* p = findWindow(w->parent);
    return p ? &p->children : nullptr;
}

// Climbs from the window to the desktop: one hidden ancestor hides everything below it, and
// nothing under the object window shows. Registry lock held.
bool isShowing(Window* w) {
    for (;;) {
        if (!(w->style & WS_VISIBLE))
            return false;
        if (w->parent == HWND_DESKTOP)
            return true;
        if (w->parent == HWND_OBJECT)
            return false;
        w = findWindow(w->parent);
        if (!w)
            return false;
    }
}

// Adds up the parent-relative offsets on the way up: a child at 10,5 in a top-level window at
// 100,50 starts at 110,55.
POINTL desktopOrigin(Window* w) {
    POINTL origin{0, 0};
    while (w) {
        origin.x += w->x;
        origin.y += w->y;
        w = findWindow(w->parent);  // the desktop and the object window have their origin at 0,0
    }
    return origin;
}

bool isWindowShowing(HWND hwnd) {
    std::lock_guard guard(registry().lock);
    Window* w = findWindow(hwnd);
    return w && isShowing(w);
}

// The far edges are origin plus size, so they lie just outside the window. The rectangle is not
// clipped to the ancestors.
bool windowRectOnDesktop(HWND hwnd, RECTL* rect) {
    std::lock_guard guard(registry().lock);
    Window* w = findWindow(hwnd);
    if (!w || !rect)
        return false;
    POINTL o = desktopOrigin(w);
    *rect = {o.x, o.y, o.x + w->cx, o.y + w->cy};
    return true;
}

// Bottom to top, the reverse of what enumeration gives, and without foreign windows. Relies on
// each handle in desktopChildren still having its record.
std::vector<HWND> visibleTopLevelWindows() {
    std::lock_guard guard(registry().lock);
    std::vector<HWND> out;
    for (HWND h : registry().desktopChildren)
        if (findWindow(h)->style & WS_VISIBLE)
            out.push_back(h);
    return out;
}

}  // namespace host::win

using namespace host::win;

namespace {

// Children of a parent (ours, the desktop or the object window), front to back.
std::vector<HWND> childrenFrontToBack(HWND parent, bool& ok) {
    ok = true;
    std::vector<HWND> out;
    std::vector<HWND>* list = nullptr;
    {
        std::lock_guard guard(registry().lock);
        if (parent == HWND_DESKTOP) {
            list = &registry().desktopChildren;
        } else if (parent == HWND_OBJECT) {
            list = &registry().objectChildren;
        } else if (Window* w = findWindow(parent)) {
            list = &w->children;
        }
        // Copied while locked, since the list may change as soon as the lock is released.
        if (list)
            out.assign(list->rbegin(), list->rend());
    }
    // On the desktop the foreign windows are appended, which places them behind ours. A foreign
    // parent's children come from the backend alone.
    if (parent == HWND_DESKTOP || (tagOf(parent) == 0 && parent > HWND_BOTTOM)) {
        auto foreign = host::desktop().foreignChildren(parent);
        out.insert(out.end(), foreign.begin(), foreign.end());
        ok = parent == HWND_DESKTOP || host::desktop().isForeignWindow(parent);
        return out;
    }
    // Tells an unknown parent (false) from a known one without children (true, empty result).
    ok = list != nullptr;
    return out;
}

// Starts at the window itself, so a window counts as its own descendant; that is how WinSetParent
// refuses to make a window its own parent. Registry lock held.
bool isDescendant(Window* w, HWND ancestor) {
    for (HWND p = w->hwnd; p && p != HWND_DESKTOP && p != HWND_OBJECT;) {
        if (p == ancestor)
            return true;
        Window* pw = findWindow(p);
        if (!pw)
            return false;
        p = pw->parent;
    }
    return false;
}

// The first of our windows in the list (front to back) that takes the point, given in the
// coordinates of the windows' parent.
HWND hitInList(const std::vector<HWND>& frontToBack, POINTL pt, bool children);

HWND hitWindow(HWND hwnd, POINTL pt, bool children) {
    // pt is in hwnd's parent's coordinates.
    std::vector<HWND> kids;
    POINTL local;
    {
        // The lock must end before WM_HITTEST is sent, because the procedure may call back into
        // this code. It may also change the tree, so the children are kept as handles and looked
        // up again when their turn comes.
        std::lock_guard guard(registry().lock);
        Window* w = findWindow(hwnd);
        if (!w || !(w->style & WS_VISIBLE))
            return 0;
        // The near edges belong to the window and the far ones do not: x = 10 with cx = 20 takes
        // 10 to 29.
        if (pt.x < w->x || pt.y < w->y || pt.x >= w->x + w->cx || pt.y >= w->y + w->cy)
            return 0;
        local = {pt.x - w->x, pt.y - w->y};
        if (children)
            kids.assign(w->children.rbegin(), w->children.rend());
    }
    // A window answering WM_HITTEST with HT_TRANSPARENT lets the point through to what is
    // behind it, children included.
    MPARAM where = MPFROM2SHORT(local.x, local.y);
    if (sendMessage(hwnd, WM_HITTEST, where, 0) == HT_TRANSPARENT)
        return 0;
    // Recursion makes the innermost window win; this one is the answer when no child takes the
    // point.
    if (children)
        if (HWND inner = hitInList(kids, local, true))
            return inner;
    return hwnd;
}

// The first hit hides what is behind it. A 0 from hitWindow (hidden, missed or transparent) moves
// on to the next window back.
HWND hitInList(const std::vector<HWND>& frontToBack, POINTL pt, bool children) {
    for (HWND h : frontToBack)
        if (HWND hit = hitWindow(h, pt, children))
            return hit;
    return 0;
}

}  // namespace

BOOL WinSetParent(HWND hwnd, HWND newParent, BOOL) {
    std::vector<HWND> changedTop;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        Window* w = findWindow(hwnd);
        if (!w)
            return fail(WINERR_INVALID_HWND);
        std::vector<HWND>* to = nullptr;
        if (newParent == HWND_DESKTOP) {
            to = &r.desktopChildren;
        } else if (newParent == HWND_OBJECT) {
            to = &r.objectChildren;
        } else if (Window* p = findWindow(newParent)) {
            // Without this check the parent links could form a ring, and the upward walks such as
            // desktopOrigin would not end.
            if (isDescendant(p, hwnd))
                return fail(WINERR_PARAMETER_OUT_OF_RANGE);  // a loop
            to = &p->children;
        } else {
            return fail(WINERR_INVALID_HWND);
        }
        // Returns before anything is touched, so the z-order stays as it was.
        if (w->parent == newParent)
            return TRUE;
        // Drops the subtree's paint marks before the move; they are made afresh below if it shows
        // in its new place.
        clearInvalid(w);
        if (w->parent == HWND_DESKTOP || newParent == HWND_DESKTOP)
            changedTop.push_back(hwnd);
        // Must come before `parent` changes, since siblingsOf uses it to find the old list.
        std::erase(*siblingsOf(w), hwnd);
        w->parent = newParent;
        // The back of the list is the top, so the window arrives in front of its new siblings.
        to->push_back(hwnd);
        if (isShowing(w))
            markInvalid(w, true);
    }
    // notifyTopLevelChanged must be called without the registry lock, so the handle is kept until
    // here.
    for (HWND h : changedTop)
        notifyTopLevelChanged(h);
    return TRUE;
}

BOOL WinSetOwner(HWND hwnd, HWND newOwner) {
    std::lock_guard guard(registry().lock);
    Window* w = findWindow(hwnd);
    if (!w)
        return fail(WINERR_INVALID_HWND);
    // 0 removes the owner. One of ours must exist; a foreign handle is accepted by its form,
    // without asking the backend.
    if (newOwner && !findWindow(newOwner) && !(tagOf(newOwner) == 0 && newOwner > HWND_BOTTOM))
        return fail(WINERR_INVALID_HWND);
    w->owner = newOwner;
    return TRUE;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
    if (cmd < QW_NEXT || cmd > QW_PARENT)
        return fail(WINERR_PARAMETER_OUT_OF_RANGE);
    if (tagOf(hwnd) == 0 && hwnd > HWND_BOTTOM)
        return host::desktop().foreignQueryWindow(hwnd, cmd);
    // These two ask about the children of hwnd, the other commands about hwnd itself. Handling
    // them first lets the desktop and the object window be asked too.
    if (cmd == QW_TOP || cmd == QW_BOTTOM) {
        bool ok;
        auto kids = childrenFrontToBack(hwnd, ok);
        if (!ok)
            return fail(WINERR_INVALID_HWND);
        if (kids.empty())
            return 0;
        return cmd == QW_TOP ? kids.front() : kids.back();
    }
    HWND parent;
    {
        std::lock_guard guard(registry().lock);
        Window* w = findWindow(hwnd);
        if (!w)
            return fail(WINERR_INVALID_HWND);
        if (cmd == QW_PARENT)
            return w->parent;
        // An owner that has been destroyed is no owner.
        if (cmd == QW_OWNER)
            return findWindow(w->owner) || tagOf(w->owner) == 0 ? w->owner : 0;
        // Taken out so the lock can be released: childrenFrontToBack locks the registry itself,
        // and the mutex is not recursive.
        parent = w->parent;
    }
    bool ok;
    auto siblings = childrenFrontToBack(parent, ok);
    auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    // The window may have been moved or destroyed between the two locks.
    if (it == siblings.end())
        return 0;
    // Front to back, next means further behind: among A, B, C, the next of B is C and the previous
    // is A. Behind our last top-level window come the foreign ones.
    if (cmd == QW_NEXT)
        return it + 1 == siblings.end() ? 0 : *(it + 1);
    return it == siblings.begin() ? 0 : *(it - 1);
}

HWND WinQueryDesktopWindow(HAB, HDC) {
    return HWND_DESKTOP;
}

HWND WinWindowFromID(HWND parent, ULONG id) {
    std::lock_guard guard(registry().lock);
    std::vector<HWND>* list = nullptr;
    if (parent == HWND_DESKTOP) {
        list = &registry().desktopChildren;
    } else if (parent == HWND_OBJECT) {
        list = &registry().objectChildren;
    } else if (Window* w = findWindow(parent)) {
        list = &w->children;
    } else {
        return fail(WINERR_INVALID_HWND);
    }
    // Looks at direct children only; when several share an id, the frontmost is returned. No match
    // gives 0 without setting an error, unlike an unknown parent.
    for (auto it = list->rbegin(); it != list->rend(); ++it)
        if (findWindow(*it)->id == id)
            return *it;
    return 0;
}

HWND WinWindowFromPoint(HWND parent, PPOINTL pptl, BOOL children) {
    if (!pptl)
        return fail(WINERR_INVALID_PARAMETER);
    // The point is in parent's coordinates.
    if (parent == HWND_DESKTOP) {
        std::vector<HWND> ours;
        {
            std::lock_guard guard(registry().lock);
            ours.assign(registry().desktopChildren.rbegin(), registry().desktopChildren.rend());
        }
        // Runs on the copy with no lock held, since the hit test sends messages.
        if (HWND hit = hitInList(ours, *pptl, children != FALSE))
            return hit;
        if (HWND hit = host::desktop().foreignWindowFromPoint(*pptl, children != FALSE))
            return hit;
        // Where no window lies, the point is on the desktop window itself.
        SIZEL screen = host::desktop().screenSize();
        bool onScreen = pptl->x >= 0 && pptl->y >= 0 && pptl->x < screen.cx && pptl->y < screen.cy;
        return onScreen ? HWND_DESKTOP : 0;
    }
    std::vector<HWND> kids;
    {
        std::lock_guard guard(registry().lock);
        Window* w = findWindow(parent);
        if (!w)
            return fail(WINERR_INVALID_HWND);
        // The point is already relative to the parent, so its area starts at 0,0 and its own x and
        // y play no part.
        if (pptl->x < 0 || pptl->y < 0 || pptl->x >= w->cx || pptl->y >= w->cy)
            return 0;
        kids.assign(w->children.rbegin(), w->children.rend());
    }
    if (HWND hit = hitInList(kids, *pptl, children != FALSE))
        return hit;
    // No child took the point, so it belongs to the parent, which is not itself sent WM_HITTEST.
    return parent;
}

HENUM WinBeginEnumWindows(HWND parent) {
    bool ok;
    auto kids = childrenFrontToBack(parent, ok);
    if (!ok)
        return fail(WINERR_INVALID_HWND);
    std::lock_guard guard(registry().lock);
    HENUM henum = registry().nextEnum++;
    // A snapshot: windows created or reordered later do not affect it. It is kept until
    // WinEndEnumWindows.
    registry().enumerations[henum] = {std::move(kids), 0};
    return henum;
}

HWND WinGetNextWindow(HENUM henum) {
    std::lock_guard guard(registry().lock);
    auto it = registry().enumerations.find(henum);
    if (it == registry().enumerations.end())
        return fail(WINERR_INVALID_PARAMETER);
    Enumeration& e = it->second;
    // Moves on even past a skipped handle, so one call may step over several destroyed windows.
    // Foreign handles are returned without a check.
    while (e.next < e.windows.size()) {
        HWND h = e.windows[e.next++];
        // Windows destroyed since the enumeration began are left out.
        if (!isOwnHandle(h) || findWindow(h))
            return h;
    }
    return 0;
}

BOOL WinEndEnumWindows(HENUM henum) {
    std::lock_guard guard(registry().lock);
    // erase gives the number removed, so ending the same enumeration twice fails the second time.
    if (!registry().enumerations.erase(henum))
        return fail(WINERR_INVALID_PARAMETER);
    return TRUE;
}

LONG WinQueryClassName(HWND hwnd, LONG cchMax, PCH buffer) {
    if (cchMax <= 0 || !buffer)
        return static_cast<LONG>(fail(WINERR_INVALID_PARAMETER));
    std::string name;
    if (tagOf(hwnd) == 0 && hwnd > HWND_BOTTOM) {
        if (!host::desktop().foreignClassName(hwnd, name))
            return static_cast<LONG>(fail(WINERR_INVALID_HWND));
    } else {
        std::lock_guard guard(registry().lock);
        Window* w = findWindow(hwnd);
        if (!w)
            return static_cast<LONG>(fail(WINERR_INVALID_HWND));
        name = w->className;
    }
    // Leaves room for the terminator: with cchMax 5, "Button" becomes "Butt" and 4 is returned.
    // The check for cchMax <= 0 above keeps the subtraction from going negative before the cast.
    std::size_t n = std::min(name.size(), static_cast<std::size_t>(cchMax - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<LONG>(n);
}
