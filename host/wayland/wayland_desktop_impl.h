// The Wayland desktop's class, shared by the files that implement it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/graphics/pixel_blit.h"
#include "host/wayland/connection.h"
#include "host/wayland/family.h"
#include "host/wayland/shm_buffer.h"
#include "host/win/desktop.h"

struct xdg_surface;
struct xdg_toplevel;
struct wp_viewporter;

namespace host::wayland {

enum class Role { window, verticalBar, horizontalBar };

// A message box: an xdg-shell window titled with the caption and the text (the compositor
// draws titles where it decorates windows), its one Cancel button at the bottom.
struct MessageBoxSurface {
    wl_surface* surface = nullptr;
    ::xdg_surface* xdgSurface = nullptr;
    ::xdg_toplevel* toplevel = nullptr;
    ShmBuffer buffer;
    int cx = 0, cy = 0;
    OutRect button;
    bool pressed = false;  // the button went down inside it
    int answered = -1;     // an eventfd, written once the box is answered or taken down
    ~MessageBoxSurface();
};

struct Entry {
    std::uint64_t id = 0;  // the window manager's id of the window
    Role role = Role::window;
    HWND owner = 0;  // the window's handle (for the bars; the window's own for itself)
};

class WaylandDesktop : public Desktop, private PointerSink {
  public:
    bool start(const std::string& display, std::string& error);
    void stop();
    ~WaylandDesktop() override;

    SIZEL screenSize() override;
    POINTL pointerPos() override;
    bool movePointer(POINTL pt) override;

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

    void ownWindowChanged(HWND hwnd, const SWP& pos, bool showing) override;
    void ownWindowDestroyed(HWND hwnd) override;
    void messageBox(const std::string& text, const std::string& caption) override;

    // The graphics module's seams (host/graphics/screen.h), called with the graphics lock.
    bool readScreen(const RECTL& area, const gfx::PixelView& out);
    void present(HWND hwnd, const gfx::PixelView& store);

    void setPageClicks(int clicks) { pageClicks_ = clicks; }
    const Family& family() const { return family_; }
    Connection& connection() { return conn_; }

  private:
    struct OwnSurface {
        wl_surface* surface = nullptr;
        std::unique_ptr<OverlaySurface> overlay;
        OutRect rect;
        bool shown = false;
        std::vector<std::unique_ptr<ShmBuffer>> buffers;
        std::uint32_t lastPressTime = 0;
        int lastPressButton = 0;
    };
    struct Input {  // a mouse message for one of our windows, posted outside the lock
        HWND hwnd;
        ULONG msg;
        MPARAM mp1;
    };
    struct Snapshot {
        std::vector<ForeignWindow> windows;  // front to back
        std::chrono::steady_clock::time_point taken{};
        bool valid = false;
        std::uint64_t spoiled = 0;  // how many times a change of ours made the list wrong
    };
    // The window list asked for beside a look for the cursor, and what it replaces.
    struct ListAsked {
        std::unique_ptr<WindowsRequest> request;
        std::chrono::steady_clock::time_point at{};
        std::uint64_t spoiled = 0;
    };

    void serviceLoop();
    // The connection's lock held.
    void showSurface(OwnSurface& w);
    void hideSurface(OwnSurface& w);
    void setOwnInputEmpty(bool empty);
    bool probePointer(POINTL& out);
    bool lookLocked(POINTL& out, PendingAnswer* beside);
    void prepareProbe();
    void dropNextProbe();
    void notePointer(int x, int y);

    // PointerSink, with the connection's lock held (inside a dispatch).
    void pointerEnter(wl_surface* surface, double x, double y) override;
    void pointerLeave(wl_surface* surface) override;
    void pointerMotion(double x, double y) override;
    void pointerButton(std::uint32_t time, std::uint32_t button, bool pressed) override;

    // Message boxes (message_box.cpp), with the connection's lock held.
    void paintBox(MessageBoxSurface& box);
    void boxButton(MessageBoxSurface& box, std::uint32_t button, bool pressed);
    void answerBox(MessageBoxSurface& box);
    void takeDownBox(MessageBoxSurface& box);  // destroys the window and answers the wait

    // The window list (foreign_windows.cpp), with treeLock_ held.
    const std::vector<ForeignWindow>& windowsLocked(bool fresh = false);
    void spoilListLocked();
    // The list again, asked for without waiting, when it would lapse before a lookup made
    // now were done; keepList stores its answer unless a newer list or a change came first.
    // Without treeLock_ (they take it).
    ListAsked askListIfLapsing();
    void keepList(ListAsked& asked);
    HWND handleOfLocked(std::uint64_t id);
    const Entry* findLocked(HWND hwnd);  // null when the handle's window is gone
    const ForeignWindow* windowLocked(std::uint64_t id);

    BOOL wheel(const Entry& entry, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
    MRESULT replayClick(const Entry& entry, HWND hwnd, ULONG msg, MPARAM mp1);
    OutRect toOutput(const RECTL& r) const;

    Connection conn_;
    Family family_;
    std::thread service_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> pageClicks_{3};

    // Guarded by the connection's lock.
    std::unordered_map<HWND, OwnSurface> own_;
    std::vector<Input> input_;
    HWND pointerOn_ = 0;                  // the window of ours the pointer is over
    double pointerX_ = 0, pointerY_ = 0;  // there, surface-local
    wl_surface* probe_ = nullptr;         // the pointer-position overlay while it is up
    // The next overlay, made and configured ahead, but never given a buffer: unseen, it takes
    // no input, and a look then waits only for the pointer's enter.
    wl_surface* nextProbe_ = nullptr;
    std::unique_ptr<OverlaySurface> nextProbeOverlay_;
    bool probeEntered_ = false;
    double probeX_ = 0, probeY_ = 0;
    ShmBuffer probeBuffer_;                // one see-through pel, scaled up by the viewporter
    wp_viewporter* viewporter_ = nullptr;  // null when the compositor offers none
    wl_region* emptyRegion_ = nullptr;
    std::vector<std::shared_ptr<MessageBoxSurface>> boxes_;
    MessageBoxSurface* boxOn_ = nullptr;  // the box the pointer is over

    // The last known cursor position, output coordinates, and when it was known.
    std::mutex pointerLock_;
    int cursorX_ = 0, cursorY_ = 0;
    std::chrono::steady_clock::time_point cursorKnown_{};
    bool cursorEver_ = false;

    // Never taken with the connection's lock held. The window manager's own connection lock
    // comes after it, and before the connection's lock (a cursor look holds a list request
    // while it waits for the enter).
    std::mutex treeLock_;
    Snapshot snapshot_;
    std::unordered_map<std::uint64_t, HWND> handles_;
    std::unordered_map<HWND, Entry> entries_;
    ULONG nextSerial_ = 0x100;
};

}  // namespace host::wayland
