/*
 * Runs a small Wayland server on a thread of its own, enough for a client to connect, bind the
 * core globals and create surfaces and buffers that are never shown. start() opens the socket,
 * registers the globals and only then starts the event loop. When a client binds a global, the
 * matching bind function creates its resource and attaches a static table of request handlers. The
 * destructor ends the loop and joins the thread before it frees the display.
 */
#include "tests/host/wayland/bare_compositor.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cstdio>

namespace sway {
namespace {

// Shared by the tables for their destroy and release requests. libwayland leaves the resource
// alive after such a request, so the handler has to destroy it.
void destroyResource(wl_client*, wl_resource* r) {
    wl_resource_destroy(r);
}

// Surfaces and regions take every request and do nothing with it.
void sAttach(wl_client*, wl_resource*, wl_resource*, int32_t, int32_t) {}
void sDamage(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
// Answers at once, so a client that waits for a frame before drawing again is not held up. A
// callback fires once, so its resource goes right after done.
void sFrame(wl_client* c, wl_resource* r, uint32_t id) {
    wl_resource* cb = wl_resource_create(c, &wl_callback_interface, 1, id);
    wl_callback_send_done(cb, 0);
    wl_resource_destroy(cb);
    (void)r;
}
void sRegion(wl_client*, wl_resource*, wl_resource*) {}
void sCommit(wl_client*, wl_resource*) {}
void sInt(wl_client*, wl_resource*, int32_t) {}
void sOffset(wl_client*, wl_resource*, int32_t, int32_t) {}
// libwayland picks a handler by its position, so the entries must keep the protocol's order of
// requests. Handlers are shared wherever signatures agree: sDamage serves both damage requests
// here and add and subtract on regions.
const struct wl_surface_interface kSurface = {destroyResource, sAttach, sDamage, sFrame, sRegion,
                                              sRegion,         sCommit, sInt,    sInt,   sDamage,
                                              sOffset};
const struct wl_region_interface kRegion = {destroyResource, sDamage, sDamage};

// The surface takes the version the client bound the compositor with, which decides the requests
// it may send.
void createSurface(wl_client* c, wl_resource* r, uint32_t id) {
    wl_resource* s = wl_resource_create(c, &wl_surface_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(s, &kSurface, nullptr, nullptr);
}
void createRegion(wl_client* c, wl_resource*, uint32_t id) {
    wl_resource* s = wl_resource_create(c, &wl_region_interface, 1, id);
    wl_resource_set_implementation(s, &kRegion, nullptr, nullptr);
}
const struct wl_compositor_interface kCompositor = {createSurface, createRegion};

const struct wl_buffer_interface kBuffer = {destroyResource};
// Offset, size, stride and format are ignored because nothing reads the pixels.
void createBuffer(wl_client* c, wl_resource*, uint32_t id, int32_t, int32_t, int32_t, int32_t,
                  uint32_t) {
    wl_resource* b = wl_resource_create(c, &wl_buffer_interface, 1, id);
    wl_resource_set_implementation(b, &kBuffer, nullptr, nullptr);
}
void resizePool(wl_client*, wl_resource*, int32_t) {}
const struct wl_shm_pool_interface kPool = {createBuffer, destroyResource, resizePool};
// The descriptor belongs to this handler once received. The pool is never mapped, so it is closed
// straight away; otherwise each pool would leak one.
void createPool(wl_client* c, wl_resource*, uint32_t id, int32_t fd, int32_t) {
    close(fd);
    wl_resource* p = wl_resource_create(c, &wl_shm_pool_interface, 1, id);
    wl_resource_set_implementation(p, &kPool, nullptr, nullptr);
}
const struct wl_shm_interface kShm = {createPool};

// Creates no object for the new id. This relies on bindSeat announcing no capabilities, so a
// well-behaved client does not ask for a device.
void getDevice(wl_client*, wl_resource*, uint32_t) {}
const struct wl_seat_interface kSeat = {getDevice, getDevice, getDevice, destroyResource};

void outputRelease(wl_client*, wl_resource* r) {
    wl_resource_destroy(r);
}
const struct wl_output_interface kOutput = {outputRelease};

void bindCompositor(wl_client* c, void*, uint32_t version, uint32_t id) {
    wl_resource* r = wl_resource_create(c, &wl_compositor_interface, version, id);
    wl_resource_set_implementation(r, &kCompositor, nullptr, nullptr);
}
void bindShm(wl_client* c, void*, uint32_t version, uint32_t id) {
    wl_resource* r = wl_resource_create(c, &wl_shm_interface, version, id);
    wl_resource_set_implementation(r, &kShm, nullptr, nullptr);
    wl_shm_send_format(r, WL_SHM_FORMAT_XRGB8888);
    wl_shm_send_format(r, WL_SHM_FORMAT_ARGB8888);
}
void bindSeat(wl_client* c, void*, uint32_t version, uint32_t id) {
    wl_resource* r = wl_resource_create(c, &wl_seat_interface, version, id);
    wl_resource_set_implementation(r, &kSeat, nullptr, nullptr);
    wl_seat_send_capabilities(r, 0);  // no devices, so no pointer
}
void bindOutput(wl_client* c, void*, uint32_t version, uint32_t id) {
    wl_resource* r = wl_resource_create(c, &wl_output_interface, version, id);
    wl_resource_set_implementation(r, &kOutput, nullptr, nullptr);
    wl_output_send_geometry(r, 0, 0, 300, 200, 0, "test", "bare", 0);
    // The refresh rate is in millihertz, so 60000 is 60 Hz. The backend choice test expects the
    // width of 1024 as its screen width.
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, 1024, 768, 60000);
    // The done event exists from version 2 on, so a client bound at version 1 must not be sent it.
    if (version >= 2)
        wl_output_send_done(r);
}

}  // namespace

// Also works when start() failed or was never called: the display may be null, the thread not
// joinable and the path empty, and each is tested first.
BareCompositor::~BareCompositor() {
    stopping_ = true;
    if (display_)
        wl_display_terminate(display_);
    // The loop uses the display until wl_display_run returns, so the join has to come before
    // anything is destroyed.
    if (thread_.joinable())
        thread_.join();
    if (display_) {
        wl_display_destroy_clients(display_);  // the display's end leaves them otherwise
        wl_display_destroy(display_);
    }
    // The display was given only a descriptor, not a path, so the socket file has to be removed
    // here.
    if (!socket_.empty())
        unlink(socket_.c_str());
}

bool BareCompositor::start(const std::string& dir, std::string& why) {
    display_ = wl_display_create();
    socket_ = dir + "/bare-wayland";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The order matters: wl_display_add_socket_fd expects a socket that is already bound and
    // listening. On failure the display stays in display_ for the destructor to free.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 8) != 0 || wl_display_add_socket_fd(display_, fd) != 0) {
        why = "cannot listen on " + socket_;
        return false;
    }
    // The number is the highest version a client may bind. All globals are registered before the
    // thread starts, as the display is not made for use from two threads at once.
    wl_global_create(display_, &wl_compositor_interface, 4, nullptr, bindCompositor);
    wl_global_create(display_, &wl_shm_interface, 1, nullptr, bindShm);
    wl_global_create(display_, &wl_seat_interface, 5, nullptr, bindSeat);
    wl_global_create(display_, &wl_output_interface, 3, nullptr, bindOutput);
    // A client connecting before the loop runs waits in the socket's backlog. The thread uses this
    // object, so it must stay in place until the destructor has joined it.
    thread_ = std::thread([this] { wl_display_run(display_); });
    return true;
}

}  // namespace sway
