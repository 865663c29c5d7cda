#include "host/wayland/wayland_desktop.h"

#include <linux/input-event-codes.h>

#include <cstdio>
#include <mutex>

#include "host/event_log.h"
#include "host/graphics/screen.h"
#include "host/kernel/blocking.h"
#include "host/wayland/families.h"
#include "host/wayland/wayland_desktop_impl.h"
#include "host/window.h"
#include "viewporter-client-protocol.h"

namespace host::wayland {
namespace {

// The cursor position the transparent overlay found stays good this long: the program asks
// for it on every scroll pass, and the overlay costs the windows below a leave and an enter.
constexpr auto kCursorFresh = std::chrono::milliseconds(250);
constexpr int kProbeMs = 150;       // an enter comes in 4 to 6 ms; none comes while a drag holds it
constexpr int kConfigureMs = 1000;  // the first configure of a new surface

std::mutex openedLock;
std::string opened;  // the family of the desktop opened last

}  // namespace

std::string openedFamily() {
    std::lock_guard guard(openedLock);
    return opened;
}

bool WaylandDesktop::start(const std::string& display, std::string& error) {
    if (!conn_.open(display, error))
        return false;
    {
        WlLock lock(conn_);
        family_ = chooseFamily(conn_);
        conn_.setPointerSink(this);
        emptyRegion_ = wl_compositor_create_region(conn_.compositor());
        viewporter_ = static_cast<wp_viewporter*>(conn_.bind(&wp_viewporter_interface, 1));
        // The virtual pointer gives a seat without devices its pointer; wait for it so that
        // the lens and the position overlay hear the cursor.
        if (family_.pointer)
            conn_.dispatchUntil([&] { return conn_.hasPointer(); }, kConfigureMs);
        // Where the compositor cannot say where the cursor is, the first look's overlay is
        // ready before the first scroll asks.
        if (family_.overlay && !family_.locator)
            prepareProbe();
        conn_.roundtrip();
    }
    {
        std::lock_guard guard(openedLock);
        opened = family_.name;
    }
    for (const std::string& sentence : family_.missing)
        std::fprintf(stderr, "Ambidex: on the Wayland display %s, %s\n", conn_.name().c_str(),
                     sentence.c_str());
    log::record(
        "wayland-desktop",
        {{"display", conn_.name()}, {"family", family_.name}, {"missing", family_.missing}});
    screen::setScreenReader(
        [this](const RECTL& area, const gfx::PixelView& out) { return readScreen(area, out); });
    screen::setWindowPresenter(
        [this](HWND hwnd, const gfx::PixelView& store) { present(hwnd, store); });
    service_ = std::thread([this] { serviceLoop(); });
    return true;
}

void WaylandDesktop::stop() {
    if (!service_.joinable())
        return;
    screen::setScreenReader({});
    screen::setWindowPresenter({});
    stopping_ = true;
    conn_.wake();
    service_.join();
    WlLock lock(conn_);
    while (!boxes_.empty())  // their waits answer Cancel
        takeDownBox(*boxes_.front());
    for (auto& [hwnd, w] : own_)
        hideSurface(w);
    own_.clear();
    dropNextProbe();  // before the family that made it
    conn_.setPointerSink(nullptr);
    family_ = Family{};
    if (emptyRegion_)
        wl_region_destroy(emptyRegion_);
    emptyRegion_ = nullptr;
    probeBuffer_.reset();
    if (viewporter_)
        wp_viewporter_destroy(viewporter_);
    viewporter_ = nullptr;
    conn_.roundtrip(500);
}

WaylandDesktop::~WaylandDesktop() {
    stop();
}

void WaylandDesktop::serviceLoop() {
    markServiceThread();
    while (!stopping_) {
        // No timeout: the socket's input or a wake (a stop, input dispatched on another
        // thread) ends the wait, so a resting desktop costs no wake-ups of its own.
        if (!conn_.serviceOnce(-1)) {
            // Lost: the server has been told to stop. The thread stays until a stop or the
            // process's end, so that nothing waits on it meanwhile; a box shown is answered.
            {
                WlLock lock(conn_);
                for (auto& box : boxes_)
                    answerBox(*box);
            }
            while (!stopping_)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return;
        }
        std::vector<Input> input;
        {
            WlLock lock(conn_);
            input.swap(input_);
        }
        // Outside the connection's lock: the window module calls back into it.
        for (const Input& i : input)
            WinPostMsg(i.hwnd, i.msg, i.mp1, 0);
    }
}

SIZEL WaylandDesktop::screenSize() {
    return conn_.outputSize();
}

void WaylandDesktop::notePointer(int x, int y) {
    std::lock_guard guard(pointerLock_);
    cursorX_ = x;
    cursorY_ = y;
    cursorKnown_ = std::chrono::steady_clock::now();
    cursorEver_ = true;
}

POINTL WaylandDesktop::pointerPos() {
    const LONG height = conn_.outputSize().cy;
    {
        std::lock_guard guard(pointerLock_);
        if (cursorEver_ && std::chrono::steady_clock::now() - cursorKnown_ < kCursorFresh)
            return {cursorX_, height - 1 - cursorY_};
    }
    POINTL found{};
    int x = 0, y = 0;
    if (family_.locator && family_.locator->position(x, y))
        notePointer(x, y);
    else if (probePointer(found))
        notePointer(found.x, found.y);
    std::lock_guard guard(pointerLock_);
    return {cursorX_, height - 1 - cursorY_};  // the last known one when the overlay heard nothing
}

// No protocol tells where the cursor is; a transparent overlay over the whole output, shown
// for a moment, is told by the pointer's enter. The lookup that follows a look reads the
// window list too: when that would lapse meanwhile, it is asked for first and its answer
// read in the same waits as the enter, so that a click from rest waits once, not twice.
bool WaylandDesktop::probePointer(POINTL& out) {
    if (!family_.overlay)
        return false;
    ListAsked asked = askListIfLapsing();
    bool ok = false;
    {
        WlLock lock(conn_);
        if (conn_.hasPointer() && !conn_.lost())
            ok = lookLocked(out, asked.request.get());
    }
    keepList(asked);
    return ok;
}

bool WaylandDesktop::lookLocked(POINTL& out, PendingAnswer* beside) {
    const SIZEL size = conn_.outputSize();
    prepareProbe();
    probe_ = nextProbe_;
    auto overlay = std::move(nextProbeOverlay_);
    nextProbe_ = nullptr;
    probeEntered_ = false;
    // Made at the last look: its configure came meanwhile, and nothing is waited for here.
    bool ok = conn_.dispatchUntil([&] { return overlay->configured(); }, kConfigureMs);
    // What the overlay shows does not matter, only that it is there: one see-through pel
    // scaled to the output, so nothing of ours grows with the screen. A compositor without
    // the viewporter gets a buffer the output's size, made for this probe alone; a new
    // buffer's pels are all 0, see-through, and stay untouched.
    const int width = viewporter_ ? 1 : static_cast<int>(size.cx);
    const int height = viewporter_ ? 1 : static_cast<int>(size.cy);
    wp_viewport* viewport = nullptr;
    if (ok &&
        (probeBuffer_.width() != width || probeBuffer_.height() != height || probeBuffer_.busy()))
        ok = probeBuffer_.create(conn_.shm(), width, height, 0, WL_SHM_FORMAT_ARGB8888);
    if (ok) {
        if (viewporter_) {
            viewport = wp_viewporter_get_viewport(viewporter_, probe_);
            wp_viewport_set_destination(viewport, static_cast<int>(size.cx),
                                        static_cast<int>(size.cy));
        }
        wl_surface_attach(probe_, probeBuffer_.buffer(), 0, 0);
        wl_surface_commit(probe_);
        probeBuffer_.setBusy();
        // Both answers are waited for before anything more is asked; the overlay stays up
        // the moment the list may take beyond the enter.
        conn_.dispatchUntil([&] { return probeEntered_ && (!beside || beside->fd() < 0); },
                            kProbeMs, beside);
        ok = probeEntered_;
    }
    if (viewport)
        wp_viewport_destroy(viewport);
    if (!viewporter_)
        probeBuffer_.reset();
    overlay.reset();
    wl_surface_destroy(probe_);
    probe_ = nullptr;
    prepareProbe();
    // Without a motion the window below would get no pointer focus back, and lose the next
    // wheel steps.
    if (family_.pointer)
        family_.pointer->nudge();
    conn_.flush();
    if (ok)
        out = {static_cast<LONG>(probeX_), static_cast<LONG>(probeY_)};
    return ok;
}

// The next look's overlay: a surface with its role and its first commit, no buffer. The
// compositor configures it (the reply is taken by whichever thread dispatches next).
void WaylandDesktop::prepareProbe() {
    if (nextProbeOverlay_ && !nextProbeOverlay_->closed())
        return;
    dropNextProbe();
    nextProbe_ = wl_compositor_create_surface(conn_.compositor());
    nextProbeOverlay_ = family_.overlay->make(nextProbe_, "ambidex-pointer", true);
    wl_surface_commit(nextProbe_);
}

void WaylandDesktop::dropNextProbe() {
    nextProbeOverlay_.reset();
    if (nextProbe_)
        wl_surface_destroy(nextProbe_);
    nextProbe_ = nullptr;
}

bool WaylandDesktop::movePointer(POINTL pt) {
    const SIZEL size = conn_.outputSize();
    const int x = static_cast<int>(pt.x), y = static_cast<int>(size.cy - 1 - pt.y);
    {
        WlLock lock(conn_);
        if (!family_.pointer || conn_.lost())
            return false;
        family_.pointer->moveTo(x, y);
        conn_.roundtrip();
    }
    notePointer(std::max(0, std::min<int>(x, size.cx - 1)),
                std::max(0, std::min<int>(y, size.cy - 1)));
    return true;
}

void WaylandDesktop::pointerEnter(wl_surface* surface, double x, double y) {
    if (surface == probe_) {
        probeEntered_ = true;
        probeX_ = x, probeY_ = y;
        return;
    }
    pointerOn_ = 0;
    boxOn_ = nullptr;
    for (auto& box : boxes_)
        if (box->surface == surface)
            boxOn_ = box.get();
    for (auto& [hwnd, w] : own_)
        if (w.surface == surface)
            pointerOn_ = hwnd;
    pointerMotion(x, y);
}

void WaylandDesktop::pointerLeave(wl_surface* surface) {
    if (surface != probe_)
        pointerOn_ = 0, boxOn_ = nullptr;
}

void WaylandDesktop::pointerMotion(double x, double y) {
    pointerX_ = x, pointerY_ = y;
    if (auto it = own_.find(pointerOn_); pointerOn_ && it != own_.end())
        notePointer(it->second.rect.x + static_cast<int>(x),
                    it->second.rect.y + static_cast<int>(y));
}

void WaylandDesktop::pointerButton(std::uint32_t time, std::uint32_t button, bool pressed) {
    if (boxOn_) {
        boxButton(*boxOn_, button, pressed);
        return;
    }
    auto it = own_.find(pointerOn_);
    // The middle button and the others are not ours; the right one is the host's button 2.
    const int b = button == BTN_LEFT ? 1 : button == BTN_RIGHT ? 2 : 0;
    if (!pointerOn_ || it == own_.end() || !b)
        return;
    OwnSurface& w = it->second;
    const MPARAM pos =
        MPFROM2SHORT(static_cast<SHORT>(pointerX_),
                     static_cast<SHORT>(w.rect.cy - 1 - static_cast<int>(pointerY_)));
    const ULONG down = b == 1 ? WM_BUTTON1DOWN : WM_BUTTON2DOWN;
    if (pressed) {
        const bool twice = w.lastPressButton == b && time - w.lastPressTime < 500;
        input_.push_back({pointerOn_, twice ? down + 2 : down, pos});  // ...DBLCLK follows ...UP
        w.lastPressTime = time;
        w.lastPressButton = twice ? 0 : b;
    } else {
        input_.push_back({pointerOn_, down + 1, pos});
        input_.push_back({pointerOn_, b == 1 ? WM_BUTTON1CLICK : WM_BUTTON2CLICK, pos});
    }
    conn_.wake();  // a dispatch on another thread may have brought this
}

bool displayAnswers(const std::string& display) {
    std::string error;
    Connection c;
    return c.open(display, error);
}

Desktop* openDesktop(const std::string& display, std::string& error) {
    auto desktop = std::make_unique<WaylandDesktop>();
    if (!desktop->start(display, error))
        return nullptr;
    return desktop.release();
}

void closeDesktop(Desktop* desktop) {
    if (auto* w = dynamic_cast<WaylandDesktop*>(desktop))
        w->stop();
}

void setPageClicks(Desktop* desktop, int clicks) {
    if (auto* w = dynamic_cast<WaylandDesktop*>(desktop))
        w->setPageClicks(clicks);
}

bool hasWheel(Desktop* desktop) {
    auto* w = dynamic_cast<WaylandDesktop*>(desktop);
    return w && w->family().pointer != nullptr;
}

bool probeCompositor(const std::string& display, std::string& family,
                     std::vector<std::string>& missing, std::string& error) {
    Connection c;
    if (!c.open(display, error))
        return false;
    const Family f = describeFamily(c);
    family = f.name;
    missing = f.missing;
    return true;
}

}  // namespace host::wayland
