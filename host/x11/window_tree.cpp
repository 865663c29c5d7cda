#include "host/x11/window_tree.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <deque>

namespace host::x11 {
namespace {

constexpr ULONG kLastSerial = (1u << 20) - 1;  // tag-0 handles keep bits 31..20 clear

std::vector<::Window> windowList(Display* d, ::Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<::Window> list;
    if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        list.assign(ids, ids + count);
    }
    if (data)
        XFree(data);
    return list;
}

bool hasProperty(Display* d, ::Window w, Atom property) {
    Atom type = None;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &type, &format,
                                       &count, &after, &data) == Success;
    if (data)
        XFree(data);
    return ok && type != None;
}

}  // namespace

WindowTree::WindowTree(Connection& c) : c_(c) {}

void WindowTree::start() {
    Display* d = c_.display();
    XSelectInput(d, c_.root(), SubstructureNotifyMask | StructureNotifyMask | PropertyChangeMask);
    readTree();
}

void WindowTree::readTree() {
    // The root's size and children, both asked before the first answer is awaited. The
    // children themselves are asked about when a lookup first needs them (learn()): the
    // questions about 5,000 frames cost the X server some 40 ms, which a first click at the
    // front of them need not wait for. The questions go through the connection's xcb side,
    // which answers a window gone meanwhile with an error of its own instead of Xlib's
    // handler.
    xcb_connection_t* x = XGetXCBConnection(c_.display());
    const auto rootGeometry = xcb_get_geometry(x, static_cast<xcb_window_t>(c_.root()));
    const auto treeCookie = xcb_query_tree(x, static_cast<xcb_window_t>(c_.root()));
    tops_.clear();
    order_.clear();
    xcb_generic_error_t* error = nullptr;
    if (auto* g = xcb_get_geometry_reply(x, rootGeometry, &error)) {
        setScreenSize({g->width, g->height});
        std::free(g);
    }
    std::free(error);
    error = nullptr;
    if (auto* tree = xcb_query_tree_reply(x, treeCookie, &error)) {
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        order_.assign(kids, kids + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    std::free(error);
    for (::Window w : order_)
        tops_[w].read = false;
    orderDirty_ = false;
    if (onListed_)
        onListed_();
    XEventsQueued(c_.display(), QueuedAfterReading);
}

void WindowTree::learn(const std::vector<::Window>& windows) {
    // Every window's attributes and geometry are asked before the first answer is awaited:
    // a batch costs one round trip whatever its size.
    xcb_connection_t* x = XGetXCBConnection(c_.display());
    struct Questions {
        ::Window window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
    };
    std::vector<Questions> asked;
    asked.reserve(windows.size());
    for (::Window w : windows) {
        auto it = tops_.find(w);
        if (it == tops_.end() || it->second.read)
            continue;
        const auto id = static_cast<xcb_window_t>(w);
        asked.push_back({w, xcb_get_window_attributes(x, id), xcb_get_geometry(x, id)});
    }
    if (asked.empty())
        return;
    xcb_flush(x);
    // Every answer is collected, also after a failed one: each would otherwise wait in the
    // connection until it closes. Each answer is newer than the events handled so far, and
    // the events still queued come after it, so the entry ends as the window is.
    for (const Questions& q : asked) {
        xcb_generic_error_t* attributesError = nullptr;
        xcb_generic_error_t* geometryError = nullptr;
        auto* a = xcb_get_window_attributes_reply(x, q.attributes, &attributesError);
        auto* g = xcb_get_geometry_reply(x, q.geometry, &geometryError);
        auto it = tops_.find(q.window);
        if (it != tops_.end()) {
            if (a && g) {
                TopLevel& top = it->second;
                top.rect = {g->x, g->y, static_cast<unsigned>(g->width + 2 * g->border_width),
                            static_cast<unsigned>(g->height + 2 * g->border_width)};
                top.mapped = a->map_state == XCB_MAP_STATE_VIEWABLE;
                top.read = true;
            } else {
                tops_.erase(it);  // gone before it was asked about; its DestroyNotify follows
            }
        }
        std::free(a);
        std::free(g);
        std::free(attributesError);
        std::free(geometryError);
    }
    // Events read off the socket with the answers wait in xcb's queue, where neither the
    // service thread's poll nor Xlib's count sees them: Xlib takes them into its own queue,
    // and the lock's end wakes the service thread for them.
    XEventsQueued(c_.display(), QueuedAfterReading);
}

void WindowTree::learnFrom(size_t index, size_t count) {
    std::vector<::Window> batch;
    for (size_t i = index + 1; i-- > 0 && batch.size() < count;)
        if (auto it = tops_.find(order_[i]); it != tops_.end() && !it->second.read)
            batch.push_back(order_[i]);
    learn(batch);
}

WindowTree::TopLevel* WindowTree::readTop(::Window w, size_t& batch) {
    auto it = tops_.find(w);
    if (it == tops_.end())
        return nullptr;
    if (!it->second.read) {
        // With it the windows behind it, in batches that grow: a lookup that ends at the
        // front costs one small batch, one at the back a few round trips.
        size_t index = order_.size();
        while (index-- > 0 && order_[index] != w) {
        }
        if (index < order_.size())
            learnFrom(index, batch);
        else
            learn({w});
        batch *= 4;
        it = tops_.find(w);
        if (it == tops_.end())
            return nullptr;
    }
    return &it->second;
}

void WindowTree::refreshOrder() {
    if (!orderDirty_)
        return;
    Display* d = c_.display();
    ::Window r, parent, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, c_.root(), &r, &parent, &kids, &n))
        order_.assign(kids, kids + n);
    if (kids)
        XFree(kids);
    // Children we have not heard of yet (their CreateNotify is still queued) wait for it.
    std::erase_if(order_, [this](::Window w) { return !tops_.contains(w); });
    orderDirty_ = false;
}

void WindowTree::forget(::Window w) {
    if (tops_.erase(w))
        orderDirty_ = true;
    frames_.erase(w);
    std::erase_if(frames_, [w](const auto& entry) { return entry.second == w; });
    if (auto it = handles_.find(w); it != handles_.end()) {
        const HWND h = it->second;
        entries_.erase(h);
        entries_.erase(h + 1);
        entries_.erase(h + 2);
        handles_.erase(it);
    }
    if (w == wmCheck_)
        wmDirty_ = true;
}

void WindowTree::handle(const XEvent& e) {
    const ::Window root = c_.root();
    switch (e.type) {
        case CreateNotify: {
            const XCreateWindowEvent& c = e.xcreatewindow;
            if (c.parent == root) {
                tops_[c.window] = {{c.x, c.y, static_cast<unsigned>(c.width + 2 * c.border_width),
                                    static_cast<unsigned>(c.height + 2 * c.border_width)},
                                   false,
                                   {},
                                   true};
                orderDirty_ = true;
            }
            break;
        }
        case DestroyNotify:
            forget(e.xdestroywindow.window);
            break;
        case ConfigureNotify: {
            const XConfigureEvent& c = e.xconfigure;
            if (c.window == root) {
                setScreenSize({c.width, c.height});
            } else if (c.event == root) {
                if (auto it = tops_.find(c.window); it != tops_.end()) {
                    it->second.rect = {c.x, c.y,
                                       static_cast<unsigned>(c.width + 2 * c.border_width),
                                       static_cast<unsigned>(c.height + 2 * c.border_width)};
                    orderDirty_ = true;
                }
            }
            break;
        }
        case MapNotify:
            if (e.xmap.event == root)
                if (auto it = tops_.find(e.xmap.window); it != tops_.end()) {
                    it->second.mapped = true;
                    it->second.client.reset();
                }
            break;
        case UnmapNotify:
            if (e.xunmap.event == root)
                if (auto it = tops_.find(e.xunmap.window); it != tops_.end())
                    it->second.mapped = false;
            break;
        case ReparentNotify: {
            const XReparentEvent& r = e.xreparent;
            frames_.erase(r.window);
            if (r.parent == root) {
                XWindowAttributes a;
                ErrorTrap trap(c_.display());
                if (XGetWindowAttributes(c_.display(), r.window, &a))
                    tops_[r.window] = {
                        {r.x, r.y, static_cast<unsigned>(a.width + 2 * a.border_width),
                         static_cast<unsigned>(a.height + 2 * a.border_width)},
                        a.map_state == IsViewable,
                        {},
                        true};
            } else {
                tops_.erase(r.window);
                if (auto it = tops_.find(r.parent); it != tops_.end())
                    it->second.client.reset();
            }
            orderDirty_ = true;
            break;
        }
        case PropertyNotify:
            if (e.xproperty.window == root) {
                if (e.xproperty.atom == c_.atoms().netClientListStacking)
                    stackingDirty_ = true;
                else if (e.xproperty.atom == c_.atoms().netSupportingWmCheck)
                    wmDirty_ = true;
            }
            break;
        default:
            break;
    }
}

bool WindowTree::managerPresent() {
    if (!wmDirty_)
        return wmPresent_;
    wmDirty_ = false;
    Display* d = c_.display();
    const Atom check = c_.atoms().netSupportingWmCheck;
    const auto fromRoot = windowList(d, c_.root(), check);
    wmCheck_ = fromRoot.empty() ? 0 : fromRoot[0];
    wmPresent_ = false;
    if (wmCheck_) {
        // A manager that exited leaves the root's property pointing at a dead window.
        ErrorTrap trap(d);
        XSelectInput(d, wmCheck_, StructureNotifyMask);
        const auto own = windowList(d, wmCheck_, check);
        wmPresent_ = trap.ok() && !own.empty() && own[0] == wmCheck_;
    }
    stackingDirty_ = true;
    return wmPresent_;
}

std::vector<::Window> WindowTree::stackingList() {
    if (stackingDirty_) {
        stacking_ = windowList(c_.display(), c_.root(), c_.atoms().netClientListStacking);
        stackingDirty_ = false;
    }
    return stacking_;
}

::Window WindowTree::resolveClient(::Window top) {
    Display* d = c_.display();
    ErrorTrap trap(d);
    // The window with WM_STATE is the client; a manager's frame holds it a level or two down.
    std::deque<std::pair<::Window, int>> todo{{top, 0}};
    while (!todo.empty()) {
        auto [w, depth] = todo.front();
        todo.pop_front();
        if (hasProperty(d, w, c_.atoms().wmState))
            return w;
        if (depth == 3)
            continue;
        ::Window r, parent, *kids = nullptr;
        unsigned n = 0;
        if (XQueryTree(d, w, &r, &parent, &kids, &n))
            for (unsigned i = 0; i < n; ++i)
                todo.push_back({kids[i], depth + 1});
        if (kids)
            XFree(kids);
    }
    return top;
}

std::vector<::Window> WindowTree::clients() {
    refreshOrder();
    learn(order_);
    std::vector<::Window> list;
    // A manager that announces a stacking list but keeps none (xfwm4 leaves it unset) is read
    // from the root's children like no manager at all.
    const auto stacking = managerPresent() ? stackingList() : std::vector<::Window>{};
    if (!stacking.empty()) {
        for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
            const ::Window frame = frameOf(*it);
            auto top = tops_.find(frame);
            if (top != tops_.end() && top->second.mapped && !own_.contains(frame))
                list.push_back(*it);
        }
        return list;
    }
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        auto found = tops_.find(*it);
        if (found == tops_.end())
            continue;  // gone when asked about
        TopLevel& top = found->second;
        if (!top.mapped || own_.contains(*it))
            continue;
        if (!top.client)
            top.client = resolveClient(*it);
        list.push_back(*top.client);
        frames_[*top.client] = *it;
    }
    return list;
}

::Window WindowTree::frameOf(::Window client) {
    if (tops_.contains(client))
        return client;
    if (auto it = frames_.find(client); it != frames_.end())
        return it->second;
    Display* d = c_.display();
    ErrorTrap trap(d);
    ::Window w = client;
    for (int depth = 0; depth < 8; ++depth) {
        ::Window r, parent, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &r, &parent, &kids, &n))
            return 0;
        if (kids)
            XFree(kids);
        if (parent == c_.root()) {
            frames_[client] = w;
            return w;
        }
        w = parent;
    }
    return 0;
}

std::optional<XRect> WindowTree::frameRect(::Window client) {
    const ::Window frame = frameOf(client);
    learn({frame});
    auto it = tops_.find(frame);
    if (it == tops_.end())
        return std::nullopt;
    return it->second.rect;
}

::Window WindowTree::clientOfFrame(::Window top) {
    for (::Window c : clients())
        if (frameOf(c) == top)
            return c;
    return 0;
}

void WindowTree::noteFrame(::Window top, const XRect& r) {
    if (auto it = tops_.find(top); it != tops_.end())
        it->second.rect = r;
}

::Window WindowTree::clientAt(int x, int y) {
    // Front to back, stopping at the first hit: the windows behind it cost no questions (a
    // client is resolved, a round trip or two, only once its frame is known to be hit).
    refreshOrder();
    auto inside = [x, y](const XRect& r) {
        return x >= r.x && y >= r.y && x < r.x + static_cast<int>(r.cx) &&
               y < r.y + static_cast<int>(r.cy);
    };
    size_t batch = kFirstBatch;
    const auto stacking = managerPresent() ? stackingList() : std::vector<::Window>{};
    if (!stacking.empty()) {
        for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
            const ::Window frame = frameOf(*it);
            if (own_.contains(frame))
                continue;
            const TopLevel* top = readTop(frame, batch);
            if (top && top->mapped && inside(top->rect))
                return *it;
        }
        return 0;
    }
    for (size_t i = order_.size(); i-- > 0;) {
        const ::Window w = order_[i];
        if (own_.contains(w))
            continue;
        TopLevel* top = readTop(w, batch);
        if (!top || !top->mapped || !inside(top->rect))
            continue;
        if (!top->client)
            top->client = resolveClient(w);
        frames_[*top->client] = w;
        return *top->client;
    }
    return 0;
}

HWND WindowTree::handleOf(::Window client) {
    if (auto it = handles_.find(client); it != handles_.end())
        return it->second;
    if (nextSerial_ + 2 > kLastSerial)
        return 0;
    const HWND h = nextSerial_;
    nextSerial_ += 3;
    // Its DestroyNotify ends the handles, also when a manager's frame holds it.
    XSelectInput(c_.display(), client, StructureNotifyMask);
    handles_[client] = h;
    entries_[h] = {client, Role::client, h};
    entries_[h + 1] = {client, Role::verticalBar, h};
    entries_[h + 2] = {client, Role::horizontalBar, h};
    return h;
}

const Entry* WindowTree::find(HWND hwnd) const {
    auto it = entries_.find(hwnd);
    return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace host::x11
