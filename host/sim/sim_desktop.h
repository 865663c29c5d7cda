// The simulated desktop backend behind host/sim/desktop.h.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "host/sim/foreign_windows.h"
#include "host/win/desktop.h"

namespace host::sim {

// Screen size, pointer position and the foreign windows are members here rather than answers from
// a real display, so the setters below can change what a caller sees while the program runs.
class SimDesktop : public Desktop {
  public:
    SIZEL screenSize() override;
    POINTL pointerPos() override;
    void ownWindowChanged(HWND hwnd, const SWP& pos, bool showing) override;
    void ownWindowDestroyed(HWND hwnd) override;
    BOOL trackRect(TRACKINFO& info) override;

    bool isForeignWindow(HWND hwnd) override;
    BOOL postToForeign(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override;
    MRESULT sendToForeign(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override;
    HWND foreignWindowFromPoint(POINTL pt, bool children) override;
    std::vector<HWND> foreignChildren(HWND parent) override;
    HWND foreignQueryWindow(HWND hwnd, LONG cmd) override;
    bool foreignClassName(HWND hwnd, std::string& name) override;
    bool foreignWindowULong(HWND hwnd, LONG index, ULONG& value) override;
    bool foreignWindowPos(HWND hwnd, SWP& swp) override;
    BOOL setForeignWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy,
                             ULONG fl) override;
    bool foreignOrigin(HWND hwnd, POINTL& origin) override;

    // Returns a reference into this object, so it must not outlive the desktop.
    ForeignWindows& foreign() { return foreign_; }
    // The desktop's picture changed (foreign windows added, closed, moved ...).
    void foreignChanged();
    // Atomic, so this can be read without lock_; it and pointerQueries() are two separate loads,
    // not one joint snapshot.
    ULONG hitTests() const { return hitTests_.load(); }
    ULONG pointerQueries() const { return pointerQueries_.load(); }

    void setScreenSize(LONG cx, LONG cy);
    void setPointerPos(LONG x, LONG y);
    void scriptTrackMove(std::optional<POINTL> offset);

  private:
    std::mutex lock_;
    SIZEL screen_{1024, 768};
    // Half of 1024 and half of 768, so the pointer starts at the centre of the default screen.
    POINTL pointer_{512, 384};
    // Starts empty, which is distinct from an offset of 0, 0.
    std::optional<POINTL> trackOffset_;
    ForeignWindows foreign_;
    std::atomic<ULONG> hitTests_{0};
    std::atomic<ULONG> pointerQueries_{0};
};

// The simulated desktop when it is the chosen backend, else none.
SimDesktop* simDesktop();

}  // namespace host::sim
