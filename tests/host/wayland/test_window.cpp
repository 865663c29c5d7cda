/*
 * Runs one xdg-shell window on a background thread and gives the caller a virtual mouse on the
 * same connection. show() binds the globals and commits the surface without a picture; the
 * configure events that answer it are handled on the thread and lead to paint(). Pointer events
 * are gathered in State, where the test reads them, while mouse requests go out from the caller's
 * own thread. What such a request causes is seen only once a later event has been dispatched, so a
 * caller has to wait for a count to change.
 */
#include "tests/host/wayland/test_window.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace sway {

// Shared by the event thread and the caller: presses is held under lock, and the two counters are
// atomic. The sizes and px, py have no guard and belong to the event callbacks, which is why the
// caller gets the size through the atomics width_ and height_ instead.
struct TestWindow::State {
    TestWindow* owner = nullptr;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    xdg_wm_base* base = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    zwlr_virtual_pointer_v1* mouse = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xsurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    // width and height are the size last painted, wantW and wantH the size last asked for, 0 where
    // the compositor leaves the choice to the window.
    int width = 0, height = 0, wantW = 0, wantH = 0;
    bool configured = false;
    double px = 0, py = 0;
    std::mutex lock;
    std::vector<Press> presses;
    std::atomic<int> axes{0};
    std::atomic<int> leaves{0};
};

namespace {

using State = TestWindow::State;

// Each side falls back by itself when the compositor asked for none: a wish of 640 x 0 is painted
// 640 x 300.
void paint(State& s) {
    const int w = s.wantW > 0 ? s.wantW : 400, h = s.wantH > 0 ? s.wantH : 300;
    // Four bytes a pel, so 1280 x 800 takes 4,096,000 bytes. The cast comes first so that the
    // product is worked out in size_t, not int.
    const size_t size = static_cast<size_t>(w) * h * 4;
    const int fd = memfd_create("test-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)
        return;
    auto* pels =
        static_cast<std::uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pels[static_cast<size_t>(y) * w + x] = pattern(x, y);
    munmap(pels, size);
    wl_shm_pool* pool = wl_shm_create_pool(s.shm, fd, static_cast<std::int32_t>(size));
    if (s.buffer)
        wl_buffer_destroy(s.buffer);
    s.buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland took its own duplicate of the
    // descriptor when the pool was requested, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(s.surface, s.buffer, 0, 0);
    wl_surface_damage(s.surface, 0, 0, w, h);
    wl_surface_commit(s.surface);
    // Stays 0 until a picture was committed; a test that waits for width() > 0 relies on this.
    s.width = w;
    s.height = h;
}

void onPing(void*, xdg_wm_base* b, std::uint32_t serial) {
    xdg_wm_base_pong(b, serial);
}
// Closes a configure sequence whose size onToplevelConfigure has already stored. The
// acknowledgement must go out before the commit in paint(), which is the answer to it. When the
// wanted size is the painted one and a buffer exists, nothing is drawn again.
void onSurfaceConfigure(void* data, xdg_surface* x, std::uint32_t serial) {
    auto& s = *static_cast<State*>(data);
    xdg_surface_ack_configure(x, serial);
    s.configured = true;
    if (s.wantW != s.width || s.wantH != s.height || !s.buffer)
        paint(s);
}
void onToplevelConfigure(void* data, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
    auto& s = *static_cast<State*>(data);
    s.wantW = w, s.wantH = h;
}
void onClose(void*, xdg_toplevel*) {}
void onBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void onCaps(void*, xdg_toplevel*, wl_array*) {}

// Entering carries a position too; without storing it, a press that follows with no motion between
// would be logged at the old place.
void pEnter(void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    auto& s = *static_cast<State*>(data);
    s.px = wl_fixed_to_double(x), s.py = wl_fixed_to_double(y);
}
void pLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
    ++static_cast<State*>(data)->leaves;
}
void pMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto& s = *static_cast<State*>(data);
    s.px = wl_fixed_to_double(x), s.py = wl_fixed_to_double(y);
}
// The event has no coordinates, so the press takes the last ones from enter or motion, cut to
// whole pels: 12.75 becomes 12. Releases are skipped, so one click leaves one entry.
void pButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
             std::uint32_t state) {
    auto& s = *static_cast<State*>(data);
    if (state != WL_POINTER_BUTTON_STATE_PRESSED)
        return;
    std::lock_guard guard(s.lock);
    s.presses.push_back({static_cast<int>(s.px), static_cast<int>(s.py), button});
}
// Counts events, not distance; the discrete event that goes with a wheel step is ignored in
// pDiscrete, so the step is not counted twice.
void pAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {
    ++static_cast<State*>(data)->axes;
}
void pFrame(void*, wl_pointer*) {}
void pSource(void*, wl_pointer*, std::uint32_t) {}
void pStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void pDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void pValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
const wl_pointer_listener kPointer = {pEnter, pLeave,  pMotion, pButton,   pAxis,
                                      pFrame, pSource, pStop,   pDiscrete, pValue120};

// The seat may announce its capabilities again when devices come or go; the check on pointer keeps
// a second announcement from making a second object and doubling the counts.
void onCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto& s = *static_cast<State*>(data);
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !s.pointer) {
        s.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(s.pointer, &kPointer, &s);
    }
}
void onSeatName(void*, wl_seat*, const char*) {}

void onGlobal(void* data, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t) {
    auto& s = *static_cast<State*>(data);
    if (!std::strcmp(iface, wl_compositor_interface.name))
        s.compositor =
            static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
    else if (!std::strcmp(iface, wl_shm_interface.name))
        s.shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    else if (!std::strcmp(iface, xdg_wm_base_interface.name))
        s.base = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
    else if (!std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name))
        s.pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (!std::strcmp(iface, wl_seat_interface.name)) {
        // libwayland keeps the address of a listener and does not copy it, so it has to outlive
        // this call.
        static const wl_seat_listener listener = {onCapabilities, onSeatName};
        s.seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 5));
        wl_seat_add_listener(s.seat, &listener, &s);
    }
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

// The thread must be joined first, since it uses the display and State. The null checks let this
// also clean up after a show() that failed halfway or was never called.
TestWindow::~TestWindow() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (s_ && s_->display) {
        // Disconnecting frees none of the proxies made on the connection.
        if (s_->mouse)
            zwlr_virtual_pointer_v1_destroy(s_->mouse);
        if (s_->pointers)
            zwlr_virtual_pointer_manager_v1_destroy(s_->pointers);
        if (s_->pointer)
            wl_pointer_destroy(s_->pointer);
        // Role objects go before what they were made from: toplevel, then xdg_surface, then
        // wl_surface, with the xdg_wm_base after its surfaces.
        if (s_->toplevel)
            xdg_toplevel_destroy(s_->toplevel);
        if (s_->xsurface)
            xdg_surface_destroy(s_->xsurface);
        if (s_->surface)
            wl_surface_destroy(s_->surface);
        if (s_->buffer)
            wl_buffer_destroy(s_->buffer);
        if (s_->base)
            xdg_wm_base_destroy(s_->base);
        if (s_->seat)
            wl_seat_destroy(s_->seat);
        if (s_->shm)
            wl_shm_destroy(s_->shm);
        if (s_->compositor)
            wl_compositor_destroy(s_->compositor);
        if (s_->registry)
            wl_registry_destroy(s_->registry);
        wl_display_disconnect(s_->display);
    }
    delete s_;
}

// Meant for one call per object. It returns before the window is painted, so true means only that
// the requests were made and the thread runs.
bool TestWindow::show(const std::string& socket, const std::string& appId, std::string& why) {
    s_ = new State;
    s_->owner = this;
    s_->display = wl_display_connect(socket.c_str());
    if (!s_->display) {
        why = "cannot connect to " + socket;
        return false;
    }
    static const wl_registry_listener registry = {onGlobal, onGlobalRemove};
    s_->registry = wl_display_get_registry(s_->display);
    wl_registry_add_listener(s_->registry, &registry, s_);
    wl_display_roundtrip(s_->display);
    if (!s_->compositor || !s_->shm || !s_->base) {
        why = "the compositor lacks the core globals";
        return false;
    }
    // Without the virtual pointer protocol or a seat the window is still shown, and mouseTo(),
    // click() and wheel() do nothing.
    if (s_->pointers && s_->seat)
        s_->mouse = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(s_->pointers, s_->seat);
    static const xdg_wm_base_listener base = {onPing};
    xdg_wm_base_add_listener(s_->base, &base, s_);
    s_->surface = wl_compositor_create_surface(s_->compositor);
    s_->xsurface = xdg_wm_base_get_xdg_surface(s_->base, s_->surface);
    static const xdg_surface_listener xs = {onSurfaceConfigure};
    xdg_surface_add_listener(s_->xsurface, &xs, s_);
    s_->toplevel = xdg_surface_get_toplevel(s_->xsurface);
    static const xdg_toplevel_listener tl = {onToplevelConfigure, onClose, onBounds, onCaps};
    xdg_toplevel_add_listener(s_->toplevel, &tl, s_);
    xdg_toplevel_set_app_id(s_->toplevel, appId.c_str());
    // This commit has no buffer on purpose: xdg-shell wants the first configure acknowledged
    // before a picture is attached.
    wl_surface_commit(s_->surface);
    thread_ = std::thread([this] {
        while (!stopping_) {
            // Reading may be prepared only while the queue is empty, so events already queued are
            // dispatched until it succeeds. From then on exactly one read or cancel must follow.
            while (wl_display_prepare_read(s_->display) != 0)
                wl_display_dispatch_pending(s_->display);
            wl_display_flush(s_->display);
            // The 50 ms limit lets the loop notice stopping_ even when no event comes.
            pollfd p{wl_display_get_fd(s_->display), POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                if (wl_display_read_events(s_->display) < 0)
                    return;
            } else {
                wl_display_cancel_read(s_->display);
            }
            wl_display_dispatch_pending(s_->display);
            width_ = s_->width;
            height_ = s_->height;
        }
    });
    return true;
}

// The extents 1280 x 800 make x and y output pels on an output of that size: 640, 400 is its
// middle. The flush sends the move now instead of at the loop's next turn.
void TestWindow::mouseTo(int x, int y) {
    if (!s_->mouse)
        return;
    zwlr_virtual_pointer_v1_motion_absolute(s_->mouse, 0, static_cast<std::uint32_t>(x),
                                            static_cast<std::uint32_t>(y), 1280, 800);
    zwlr_virtual_pointer_v1_frame(s_->mouse);
    wl_display_flush(s_->display);
}

// Clicks wherever the cursor is, so mouseTo() comes first. Press and release each get their own
// frame, as two separate happenings.
void TestWindow::click(std::uint32_t button) {
    if (!s_->mouse)
        return;
    for (auto state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
        zwlr_virtual_pointer_v1_button(s_->mouse, 0, button, state);
        zwlr_virtual_pointer_v1_frame(s_->mouse);
    }
    wl_display_flush(s_->display);
}

int TestWindow::axisEvents() const {
    return s_ ? s_->axes.load() : 0;
}

int TestWindow::pointerLeaves() const {
    return s_ ? s_->leaves.load() : 0;
}

// Source, axis and frame belong together: the frame closes the group, which holds one discrete
// step with a distance of 15.
void TestWindow::wheel() {
    if (!s_->mouse)
        return;
    zwlr_virtual_pointer_v1_axis_source(s_->mouse, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(s_->mouse, 0, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                          wl_fixed_from_int(15), 1);
    zwlr_virtual_pointer_v1_frame(s_->mouse);
    wl_display_flush(s_->display);
}

// Returns a copy made under the lock, as the event thread may append meanwhile. Needs an earlier
// show(), unlike the two counters, which give 0 without it.
std::vector<TestWindow::Press> TestWindow::presses() {
    std::lock_guard guard(s_->lock);
    return s_->presses;
}

}  // namespace sway
