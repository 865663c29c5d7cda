// The X11 desktop's class, shared by the files that implement it.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/graphics/pixel_blit.h"
#include "host/win/desktop.h"
#include "host/x11/connection.h"
#include "host/x11/draw_connection.h"
#include "host/x11/message_box.h"
#include "host/x11/shm_image.h"
#include "host/x11/window_tree.h"

namespace host::x11 {

class X11Desktop : public Desktop {
  public:
    bool start(const std::string& display, std::string& error);
    void stop();
    ~X11Desktop() override;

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
    void ownWindowLeftUnpainted(HWND hwnd) override;
    void messageBox(const std::string& text, const std::string& caption) override;

    // The graphics module's seams (host/screen.h), called with the graphics lock held.
    bool readScreen(const RECTL& area, const gfx::PixelView& out);
    void present(HWND hwnd, const gfx::PixelView& store);

    void setPageClicks(int clicks) { pageClicks_ = clicks; }
    bool drawsApart() const { return draw_.separate(); }
    Connection& connection() { return conn_; }

  private:
    struct OwnWindow {
        ::Window xid = 0;
        LONG cx = 0, cy = 0;
        bool mapped = false;
        // The last press, for double clicks.
        unsigned long lastPressTime = 0;
        int lastPressButton = 0;
    };
    struct Drawn {  // what the drawing connection knows of one of our windows
        ::Window xid = 0;
        ShmImage image;
        bool putPending = false;       // the last put from image may not be carried out yet
        std::uint64_t putAnswers = 0;  // the drawing connection's answers() at that put
        bool paints = false;           // it has put a picture of its own
        bool moveHeld = false;         // a move waits in the buffer for the window's paint
    };
    struct Input {  // a mouse message for one of our windows, posted outside the lock
        HWND hwnd;
        ULONG msg;
        MPARAM mp1;
    };

    // Where the pointer is (root coordinates) and the root's child under it, and when that
    // was asked.
    struct PointerAt {
        int x = 0, y = 0;
        ::Window child = 0;
        std::chrono::steady_clock::time_point when{};
        bool sameScreen = true;  // false: on another X screen, x and y are that screen's
    };
    // Asks the server; the lock held.
    PointerAt queryPointer();
    // The last answer while it is a few milliseconds old, else a new one; the lock held.
    PointerAt pointerNow();

    // The client's class and title, for the event log; the lock held.
    std::string nameOf(::Window client);
    void serviceLoop();
    void dispatch(const XEvent& e, std::vector<HWND>& exposed, std::vector<Input>& input);
    HWND ownHandle(::Window xid) const;
    void setOwnInputEmpty(bool empty);
    BOOL wheel(const Entry& entry, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
    MRESULT replayClick(const Entry& entry, HWND hwnd, ULONG msg, MPARAM mp1);
    // True once no pointer button is down, polling up to boundMs; the lock held.
    bool waitForButtonsUp(int boundMs);
    void restoreHeldInput();
    void dropOwnButtonEvents();
    static constexpr int kReplayWaitMs = 1000;

    // Moves and raises (window_moves.cpp), the lock held.
    struct MoveWay {
        bool viaClient = false;  // the manager's message changed the size: the client's request
        int dx = 0, dy = 0;      // how far the manager put the frame off the last request
    };
    std::optional<XRect> readFrame(::Window frame);
    // Polls the frame until it is want, or has moved from from, or the manager's time is up.
    std::optional<XRect> waitForFrame(::Window frame, const XRect& from, const XRect& want);
    bool supported(Atom property);
    bool onTop(::Window frame);
    bool restack(::Window client, ::Window frame, bool top, std::string& how);
    void requestMove(::Window client, ::Window frame, const MoveWay& way, int x, int y);
    BOOL resizeForeign(::Window client, ::Window frame, const XRect& before, LONG x, LONG y,
                       LONG cx, LONG cy, ULONG fl);

    // Message boxes (message_box.cpp), the lock held: true when the event was a box's.
    bool boxEvent(const XEvent& e);
    void drawBox(const MessageBoxWindow& box);
    void takeDownBox(MessageBoxWindow& box);  // destroys the window and answers the wait

    Connection conn_;
    std::unique_ptr<WindowTree> tree_;
    std::thread service_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> pageClicks_{3};
    std::atomic<bool> inputHeldOpen_{
        false};  // a replay outlived its wait: our windows still pass input
    std::unordered_map<HWND, OwnWindow> own_;  // guarded by the connection's lock
    DrawConnection draw_;
    std::unordered_map<HWND, Drawn> drawn_;         // guarded by the drawing lock
    std::vector<std::unique_ptr<ShmImage>> reads_;  // root reads by size, the drawing lock held
    PointerAt lastPointer_;                         // lock held
    std::unordered_map<::Window, std::shared_ptr<MessageBoxWindow>> boxes_;  // lock held
    XFontStruct* boxFont_ = nullptr;
    bool boxFontLoaded_ = false;                      // else only the default font's metrics
    std::unordered_map<::Window, MoveWay> moveWays_;  // by client, lock held
    int raiseWay_ = -1;  // the raise this manager honoured last, -1 before the first
    GC boxGc_ = nullptr;
};

}  // namespace host::x11
