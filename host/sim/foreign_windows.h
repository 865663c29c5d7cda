// The simulated desktop's foreign windows: other programs' windows as a tree under the
// desktop, each with its parent, owner, id, class, style, position, place among its siblings,
// name and fill colour. What the program does to them (posts, sends, moves, z-order
// changes) is recorded in the event log. Handles have tag 0 and are never reused.
// Thread-safe; no call runs a callback with the store's lock held except paint's.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/sim/desktop.h"
#include "host/types.h"

namespace host::sim {

class ForeignWindows {
  public:
    // 0 when the parent is neither the desktop nor a live foreign window, or the size is
    // negative. The new window goes in front of its siblings.
    HWND add(const ForeignWindowSpec& desc);
    bool close(HWND hwnd);  // with its children
    void reset();

    bool contains(HWND hwnd);
    BOOL post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
    MRESULT send(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
    HWND fromPoint(POINTL pt, bool children);
    std::vector<HWND> children(HWND parent);  // front to back
    HWND query(HWND hwnd, LONG cmd);
    bool className(HWND hwnd, std::string& name);
    bool windowULong(HWND hwnd, LONG index, ULONG& value);
    bool pos(HWND hwnd, SWP& swp);
    // True when the window exists and every requested change was valid; "changed" says
    // whether the picture on the screen may differ.
    bool setPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl, bool& changed);
    bool origin(HWND hwnd, POINTL& pt);

    // Fills every showing window's desktop rectangle, clipped to its ancestors, from the
    // bottom of the z-order to the top and each parent before its children.
    void paint(const std::function<void(const RECTL&, std::uint32_t)>& fill);

  private:
    struct Node {
        HWND parent;
        HWND owner;
        USHORT id;
        std::string className;
        ULONG style;
        LONG x, y, cx, cy;
        std::string name;
        std::uint32_t rgb;
        bool visible;
        std::vector<HWND> children;  // bottom to top
    };

    Node* find(HWND hwnd);
    std::vector<HWND>* siblingsOf(HWND parent);
    HWND hit(const std::vector<HWND>& bottomToTop, POINTL pt, bool children);
    void forget(HWND hwnd);
    void paintNode(HWND hwnd, POINTL parentOrigin, RECTL clip,
                   const std::function<void(const RECTL&, std::uint32_t)>& fill);

    std::mutex lock_;
    std::unordered_map<HWND, Node> nodes_;  // looked up on every query: hashed
    std::vector<HWND> topLevel_;            // bottom to top
    HWND nextHandle_ = 0x100;
};

}  // namespace host::sim
