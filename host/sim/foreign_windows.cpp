/*
 * Stores the foreign windows as nodes in a hash map keyed by handle, tied into a tree by child
 * lists that run from the bottom of the z-order to the top. The public calls take the one lock and
 * then use the private helpers, which expect it to be held, since the mutex is not recursive.
 * Positions are relative to the parent, so a search by point subtracts origins on the way down and
 * origin() adds them on the way up. Messages and changes are logged with the lock still held,
 * which keeps each record next to the state it describes.
 */
#include "host/sim/foreign_windows.h"

#include <algorithm>

#include "host/event_log.h"
#include "host/win/window_internal.h"

namespace host::sim {
namespace {

bool inside(const SWP& r, POINTL pt) {
    // The left and bottom edges belong to the window, the right and top ones do not: with x = 10
    // and cx = 5 the points 10 to 14 are inside, so windows side by side share no point.
    return pt.x >= r.x && pt.y >= r.y && pt.x < r.x + r.cx && pt.y < r.y + r.cy;
}

RECTL intersect(const RECTL& a, const RECTL& b) {
    // Rectangles that do not overlap give one whose left is not below its right, or whose bottom
    // is not below its top; paintNode() tests for that.
    return {std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom),
            std::min(a.xRight, b.xRight), std::min(a.yTop, b.yTop)};
}

}  // namespace

ForeignWindows::Node* ForeignWindows::find(HWND hwnd) {
    // The pointer stays valid while other nodes are added, because an unordered_map does not move
    // its elements, but not once this node is erased.
    auto it = nodes_.find(hwnd);
    return it == nodes_.end() ? nullptr : &it->second;
}

std::vector<HWND>* ForeignWindows::siblingsOf(HWND parent) {
    if (parent == HWND_DESKTOP)
        return &topLevel_;
    Node* p = find(parent);
    return p ? &p->children : nullptr;
}

HWND ForeignWindows::add(const ForeignWindowSpec& desc) {
    std::lock_guard guard(lock_);
    std::vector<HWND>* siblings = siblingsOf(desc.parent);
    // Handles stay below bit 20: tag 0 is the desktop's.
    if (!siblings || desc.cx < 0 || desc.cy < 0 || nextHandle_ >= (1u << (32 - kProcessTagBits)))
        return 0;
    // The counter only grows, and reset() leaves it alone, so a stale handle cannot come to name a
    // newer window.
    HWND hwnd = nextHandle_++;
    // WS_VISIBLE is taken out of the style because the visible flag alone holds that state;
    // windowULong() puts the bit back from the flag.
    nodes_[hwnd] = {desc.parent, desc.owner,   desc.id, desc.className, desc.style & ~WS_VISIBLE,
                    desc.x,      desc.y,       desc.cx, desc.cy,        desc.name,
                    desc.rgb,    desc.visible, {}};
    siblingsOf(desc.parent)->push_back(hwnd);
    return hwnd;
}

void ForeignWindows::forget(HWND hwnd) {
    Node* n = find(hwnd);
    if (!n)
        return;
    // The children go first, since their list lives in the node that is erased below.
    for (HWND c : std::vector<HWND>(n->children))
        forget(c);
    nodes_.erase(hwnd);
}

bool ForeignWindows::close(HWND hwnd) {
    std::lock_guard guard(lock_);
    Node* n = find(hwnd);
    if (!n)
        return false;
    // Unlinked while the node can still name its parent. forget() does not touch the parent's
    // list, and a dead handle left there would make hit() and paintNode() dereference a null
    // pointer.
    std::erase(*siblingsOf(n->parent), hwnd);
    forget(hwnd);
    return true;
}

void ForeignWindows::reset() {
    std::lock_guard guard(lock_);
    nodes_.clear();
    topLevel_.clear();
}

bool ForeignWindows::contains(HWND hwnd) {
    std::lock_guard guard(lock_);
    return find(hwnd) != nullptr;
}

BOOL ForeignWindows::post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::lock_guard guard(lock_);
    Node* n = find(hwnd);
    if (!n)
        return FALSE;
    log::record("post",
                {{"hwnd", hwnd}, {"window", n->name}, {"msg", msg}, {"mp1", mp1}, {"mp2", mp2}});
    return TRUE;
}

MRESULT ForeignWindows::send(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::lock_guard guard(lock_);
    Node* n = find(hwnd);
    if (!n)
        return 0;
    log::record("send",
                {{"hwnd", hwnd}, {"window", n->name}, {"msg", msg}, {"mp1", mp1}, {"mp2", mp2}});
    // A live window answers 0 just as a missing one does; only the record in the log tells them
    // apart.
    return 0;
}

HWND ForeignWindows::hit(const std::vector<HWND>& bottomToTop, POINTL pt, bool children) {
    // Walked backwards, so the frontmost window under the point wins.
    for (auto it = bottomToTop.rbegin(); it != bottomToTop.rend(); ++it) {
        Node& n = *find(*it);
        // The initializer follows the field order of SWP: flags, cy, cx, y, x. A hidden window is
        // skipped before its children are looked at, so it hides them as well.
        if (!n.visible || !inside({0, n.cy, n.cx, n.y, n.x, 0, 0, 0, 0}, pt))
            continue;
        // The children's positions are relative to this window: the point (130, 80) in a window at
        // (100, 50) is looked up as (30, 30). If no child is hit, the window itself is the answer.
        if (children)
            if (HWND inner = hit(n.children, {pt.x - n.x, pt.y - n.y}, true))
                return inner;
        return *it;
    }
    return 0;
}

HWND ForeignWindows::fromPoint(POINTL pt, bool children) {
    std::lock_guard guard(lock_);
    return hit(topLevel_, pt, children);
}

std::vector<HWND> ForeignWindows::children(HWND parent) {
    std::lock_guard guard(lock_);
    std::vector<HWND>* list = siblingsOf(parent);
    if (!list)
        return {};
    return {list->rbegin(), list->rend()};
}

HWND ForeignWindows::query(HWND hwnd, LONG cmd) {
    std::lock_guard guard(lock_);
    Node* n = find(hwnd);
    if (!n)
        return 0;
    switch (cmd) {
        case QW_PARENT:
            return n->parent;
        case QW_OWNER:
            // A closed foreign owner is no owner; our own windows answer for themselves.
            return windowTag(n->owner) == 0 && n->owner > HWND_BOTTOM && !find(n->owner) ? 0
                                                                                         : n->owner;
        case QW_TOP:
            return n->children.empty() ? 0 : n->children.back();
        case QW_BOTTOM:
            return n->children.empty() ? 0 : n->children.front();
        case QW_NEXT:
        case QW_PREV: {
            // The list exists for any live node: add() accepts only the desktop or a live parent,
            // and close() removes whole subtrees.
            std::vector<HWND>& s = *siblingsOf(n->parent);
            auto it = std::find(s.begin(), s.end(), hwnd);
            // With siblings stored as {A, B, C}, C is in front: the next one after B is A, the
            // previous one is C, and either end of the list gives 0.
            if (cmd == QW_NEXT)  // the next one behind
                return it == s.begin() ? 0 : *(it - 1);
            return it + 1 == s.end() ? 0 : *(it + 1);
        }
        default:
            return 0;
    }
}

bool ForeignWindows::className(HWND hwnd, std::string& name) {
    std::lock_guard guard(lock_);
    Node* n = find(hwnd);
    if (!n)
        return false;
    name = n->className;
    return true;
}

bool ForeignWindows::windowULong(HWND hwnd, LONG index, ULONG& value) {
    std::lock_guard guard(lock_);
    if (hwnd == HWND_DESKTOP) {
        // The desktop has no node, so its two known values are made up here: a visible style and
        // the id 0. Any other index fails.
        value = index == QWL_STYLE ? WS_VISIBLE : 0;
        return index == QWL_STYLE || index == QWS_ID;
    }
    Node* n = find(hwnd);
    if (!n)
        return false;
    if (index == QWL_STYLE) {
        value = n->style | (n->visible ? WS_VISIBLE : 0);
        return true;
    }
    if (index == QWS_ID) {
        value = n->id;
        return true;
    }
    return false;
}

bool ForeignWindows::pos(HWND hwnd, SWP& swp) {
    std::lock_guard guard(lock_);
    Node* n = find(hwnd);
    if (!n)
        return false;
    std::vector<HWND>& s = *siblingsOf(n->parent);
    auto it = std::find(s.begin(), s.end(), hwnd);
    // The window this one lies directly behind is the following list entry; the frontmost window
    // has none and gets HWND_TOP.
    HWND inFront = it + 1 == s.end() ? HWND_TOP : *(it + 1);
    swp = {n->visible ? SWP_SHOW : SWP_HIDE, n->cy, n->cx, n->y, n->x, inFront, hwnd, 0, 0};
    return true;
}

bool ForeignWindows::setPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl,
                            bool& changed) {
    changed = false;
    std::lock_guard guard(lock_);
    Node* n = find(hwnd);
    if (!n)
        return false;
    std::vector<HWND>& s = *siblingsOf(n->parent);
    // Both checks come before the first change, so a refused request leaves the window and the log
    // untouched.
    if ((fl & SWP_SIZE) && (cx < 0 || cy < 0))
        return false;
    // Apart from the two special values, the window to go behind has to be another sibling under
    // the same parent.
    if ((fl & SWP_ZORDER) && behind != HWND_TOP && behind != HWND_BOTTOM &&
        (behind == hwnd || std::find(s.begin(), s.end(), behind) == s.end()))
        return false;
    if (fl & (SWP_MOVE | SWP_SIZE)) {
        if (fl & SWP_MOVE) {
            n->x = x;
            n->y = y;
        }
        if (fl & SWP_SIZE) {
            n->cx = cx;
            n->cy = cy;
        }
        log::record("move", {{"hwnd", hwnd},
                             {"window", n->name},
                             {"x", n->x},
                             {"y", n->y},
                             {"cx", n->cx},
                             {"cy", n->cy}});
        // A move or resize counts as a change even when the new values equal the old ones.
        changed = true;
    }
    if (fl & SWP_ZORDER) {
        std::erase(s, hwnd);
        if (behind == HWND_TOP) {
            s.push_back(hwnd);
            log::record("raise", {{"hwnd", hwnd}, {"window", n->name}});
        } else if (behind == HWND_BOTTOM) {
            s.insert(s.begin(), hwnd);
            log::record("lower", {{"hwnd", hwnd}, {"window", n->name}});
        } else {
            // Inserting at the place of the named sibling puts the window just below it. Moving A
            // behind C in {A, B, C} first leaves {B, C}, then gives {B, A, C}. The search has to
            // follow the erase, which shifts the entries.
            s.insert(std::find(s.begin(), s.end(), behind), hwnd);
            log::record("zorder", {{"hwnd", hwnd}, {"window", n->name}, {"behind", behind}});
        }
        changed = true;
    }
    if (fl & (SWP_SHOW | SWP_HIDE)) {
        bool visible = (fl & SWP_SHOW) != 0;  // showing wins when both are asked
        // Unlike a move, a request for the visibility the window already has is neither logged nor
        // counted as a change.
        if (visible != n->visible) {
            n->visible = visible;
            log::record("show", {{"hwnd", hwnd}, {"window", n->name}, {"visible", visible}});
            changed = true;
        }
    }
    return true;
}

bool ForeignWindows::origin(HWND hwnd, POINTL& pt) {
    std::lock_guard guard(lock_);
    pt = {0, 0};
    Node* n = find(hwnd);
    if (!n)
        return false;
    // The walk ends at the desktop, for which find() returns null. A child at (10, 5) in a parent
    // at (100, 50) gives (110, 55).
    for (; n; n = find(n->parent)) {
        pt.x += n->x;
        pt.y += n->y;
    }
    return true;
}

void ForeignWindows::paintNode(HWND hwnd, POINTL parentOrigin, RECTL clip,
                               const std::function<void(const RECTL&, std::uint32_t)>& fill) {
    Node& n = *find(hwnd);
    if (!n.visible)
        return;
    POINTL o{parentOrigin.x + n.x, parentOrigin.y + n.y};
    RECTL r = intersect({o.x, o.y, o.x + n.cx, o.y + n.cy}, clip);
    // Nothing of the window shows, and its children are clipped to the same empty area, so the
    // whole branch ends here.
    if (r.xLeft >= r.xRight || r.yBottom >= r.yTop)
        return;
    fill(r, n.rgb);
    // The children are clipped to r, which is already cut to this window and its ancestors, and
    // are drawn after it so that they cover it.
    for (HWND c : n.children)
        paintNode(c, o, r, fill);
}

void ForeignWindows::paint(const std::function<void(const RECTL&, std::uint32_t)>& fill) {
    std::lock_guard guard(lock_);
    // Wide enough to leave top-level windows unclipped in practice while still fitting a 32-bit
    // LONG; the fill callback cuts to the real frame. That callback runs with the lock held, so it
    // must not call back into this store.
    constexpr LONG kFar = 1 << 30;
    for (HWND h : topLevel_)
        paintNode(h, {0, 0}, {-kFar, -kFar, kFar, kFar}, fill);
}

}  // namespace host::sim
