// What the desktop knows of the X window tree, kept up to date from the root's events, and
// the table that gives foreign X windows their handles. Every method is called with the
// connection's lock held.
//
// Handles: a managed client gets a tag-0 handle the first time it is seen, and two more for
// its virtual scroll bars (class "#8", no area, one vertical). X reuses window ids; handles
// are never reused, and a client's three die with its DestroyNotify.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/types.h"
#include "host/x11/connection.h"
#include "host/x11/coords.h"

namespace host::x11 {

enum class Role { client, verticalBar, horizontalBar };

struct Entry {
    ::Window client = 0;
    Role role = Role::client;
    HWND owner = 0;  // the client's handle (for the bars; the client's own for itself)
};

class WindowTree {
  public:
    explicit WindowTree(Connection& c);

    // Selects the events the cache lives on and lists the root's children once; each child is
    // asked about when a lookup first needs it. A window that is gone by the time it is asked
    // about is left out (its DestroyNotify follows).
    void start();
    // Runs between the start's list of the root's children and its questions about them: a
    // test's way of making windows vanish in that gap.
    void onListed(std::function<void()> hook) { onListed_ = std::move(hook); }
    void handle(const XEvent& e);

    // The screen's size may also be read without the connection's lock: every screen read
    // needs it, and the lens reads the screen up to 60 times a second.
    LONG screenHeight() const { return screenSize().cy; }
    SIZEL screenSize() const {
        const std::uint64_t v = screen_.load(std::memory_order_relaxed);
        return {static_cast<LONG>(static_cast<std::int32_t>(v >> 32)),
                static_cast<LONG>(static_cast<std::int32_t>(v))};
    }
    void setScreenSize(SIZEL s) {
        screen_.store(static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.cx)) << 32 |
                          static_cast<std::uint32_t>(s.cy),
                      std::memory_order_relaxed);
    }

    // Our own X windows (the override-redirect windows of our top-level windows) are never
    // foreign.
    void addOwn(::Window w) { own_.insert(w); }
    void removeOwn(::Window w) { own_.erase(w); }
    bool isOwn(::Window w) const { return own_.contains(w); }

    // The managed clients, front to back.
    std::vector<::Window> clients();
    // The handle of a client (made on first use) and the entry behind a handle.
    HWND handleOf(::Window client);
    const Entry* find(HWND hwnd) const;
    // The client's frame (the root's child that holds it) and its rectangle, X coordinates.
    ::Window frameOf(::Window client);
    std::optional<XRect> frameRect(::Window client);
    // The client a root child frames (itself when unframed), 0 when it holds none.
    ::Window clientOfFrame(::Window top);
    // A frame's rectangle as read back, ahead of its ConfigureNotify.
    void noteFrame(::Window top, const XRect& r);
    // The front-most client whose frame holds the X point, or 0.
    ::Window clientAt(int x, int y);
    bool managerPresent();
    size_t handleCount() const { return entries_.size(); }
    ::Window lastManagerCheck() const { return wmCheck_; }

  private:
    struct TopLevel {
        XRect rect{};
        bool mapped = false;
        std::optional<::Window> client;  // resolved on first use
        bool read = true;                // false: listed, not yet asked about
    };
    // The windows a lookup asks about first when it meets an unread one.
    static constexpr size_t kFirstBatch = 32;

    void readTree();
    // Asks about the unread windows among these, all at once.
    void learn(const std::vector<::Window>& windows);
    // Asks about up to count unread windows from order_[index] toward the bottom.
    void learnFrom(size_t index, size_t count);
    // The window's entry, asked about first (with a batch of those behind it) if unread;
    // batch grows with each batch asked. Null when the window is unknown or gone.
    TopLevel* readTop(::Window w, size_t& batch);
    void refreshOrder();
    void forget(::Window w);
    ::Window resolveClient(::Window top);
    std::vector<::Window> stackingList();

    Connection& c_;
    std::atomic<std::uint64_t> screen_{0};  // cx in the high half, cy in the low
    std::unordered_map<::Window, TopLevel> tops_;
    std::vector<::Window> order_;  // the root's children, bottom to top
    bool orderDirty_ = true;
    std::unordered_set<::Window> own_;

    bool wmDirty_ = true;
    bool wmPresent_ = false;
    ::Window wmCheck_ = 0;
    bool stackingDirty_ = true;
    std::vector<::Window> stacking_;                 // _NET_CLIENT_LIST_STACKING, bottom to top
    std::unordered_map<::Window, ::Window> frames_;  // client -> frame, while known

    std::unordered_map<::Window, HWND> handles_;  // client -> its handle
    std::unordered_map<HWND, Entry> entries_;
    ULONG nextSerial_ = 0x100;
    std::function<void()> onListed_;
};

}  // namespace host::x11
