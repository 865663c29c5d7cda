/*
 * Connects to the compositor, binds the globals it announces and moves events between the socket
 * and the handlers. open() comes first: its first round trip fills offers_ through onGlobal(),
 * which bind() and offeredVersion() then look up, and later trips bring the output's size and the
 * seat's capabilities. After that, events are read by a caller waiting in dispatchUntil() or by
 * serviceOnce(), and both follow libwayland's order of prepare, flush, poll, then read or cancel.
 * A failure of the socket in either ends in markLost(), which sets lost_ for good and asks the
 * main thread to quit.
 */
#include "host/wayland/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/win/window_internal.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace host::wayland {
namespace {

void onPing(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBaseListener = {onPing};

// The events nobody needs still have handlers, because libwayland aborts when an event arrives
// whose listener entry is null.
void outGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 std::int32_t, const char*, const char*, std::int32_t) {}
void outDone(void*, wl_output*) {}
void outScale(void*, wl_output*, std::int32_t) {}
void outName(void*, wl_output*, const char*) {}
void outDescription(void*, wl_output*, const char*) {}

void xdgPosition(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
void xdgDone(void*, zxdg_output_v1*) {}
void xdgName(void*, zxdg_output_v1*, const char*) {}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}

// The pointer's events, handed to the sink of the connection they came on.
void ptrEnter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x,
              wl_fixed_t y) {
    // data points at the connection's sink_ field, not at the sink, so a sink set or cleared later
    // counts from the next event. The surface is null when it was destroyed on our side while the
    // event was on its way.
    if (auto* sink = *static_cast<PointerSink**>(data); sink && surface)
        sink->pointerEnter(surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void ptrLeave(void* data, wl_pointer*, std::uint32_t, wl_surface* surface) {
    if (auto* sink = *static_cast<PointerSink**>(data); sink && surface)
        sink->pointerLeave(surface);
}
void ptrMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    if (auto* sink = *static_cast<PointerSink**>(data))
        sink->pointerMotion(wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void ptrButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t time, std::uint32_t button,
               std::uint32_t state) {
    if (auto* sink = *static_cast<PointerSink**>(data))
        sink->pointerButton(time, button, state == WL_POINTER_BUTTON_STATE_PRESSED);
}
void ptrAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void ptrFrame(void*, wl_pointer*) {}
void ptrAxisSource(void*, wl_pointer*, std::uint32_t) {}
void ptrAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void ptrAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void ptrAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
const wl_pointer_listener kPointerListener = {
    ptrEnter, ptrLeave,      ptrMotion,   ptrButton,       ptrAxis,
    ptrFrame, ptrAxisSource, ptrAxisStop, ptrAxisDiscrete, ptrAxisValue120};

}  // namespace

// The cast keeps the low 32 bits, so the value wraps after about 49.7 days of clock time. 5 s and
// 250000000 ns give 5250.
std::uint32_t eventTime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

void Connection::onGlobal(void* data, wl_registry* registry, std::uint32_t name,
                          const char* interface, std::uint32_t version) {
    auto* c = static_cast<Connection*>(data);
    // The first offer of an interface is kept; a second output or seat does not replace it.
    c->offers_.try_emplace(interface, Offer{name, version});
    auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (is(wl_output_interface) && !c->output_) {
        static const wl_output_listener listener = {outGeometry, onMode,  outDone,
                                                    outScale,    outName, outDescription};
        // Capped at 4, the version that added name and description, the last events the listener
        // has entries for; a compositor offering 3 is bound at 3.
        c->output_ = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u)));
        wl_output_add_listener(c->output_, &listener, c);
    } else if (is(wl_seat_interface) && !c->seat_) {
        static const wl_seat_listener listener = {onSeatCapabilities, onSeatName};
        c->seat_ = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(c->seat_, &listener, c);  // the capabilities follow the bind
    } else if (is(xdg_wm_base_interface) && !c->wmBase_) {
        c->wmBase_ =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(c->wmBase_, &kWmBaseListener, c);
    }
}

void Connection::onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

void Connection::onSeatCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto* c = static_cast<Connection*>(data);
    // Without an input device the seat has no pointer, and asking for one then is a protocol
    // error that ends the connection: ask only once the compositor says there is one.
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !c->pointer_) {
        c->pointer_ = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(c->pointer_, &kPointerListener, &c->sink_);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && c->pointer_) {
        wl_pointer_release(c->pointer_);
        c->pointer_ = nullptr;
    }
}

void Connection::onSeatName(void*, wl_seat*, const char*) {}

void Connection::onMode(void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h,
                        std::int32_t) {
    auto* c = static_cast<Connection*>(data);
    // An output may list modes it is not using; only the current one counts. On a 3840x2160 mode
    // at scale 2 the logical size is 1920x1080, and once that has come a later mode must not
    // overwrite it.
    if ((flags & WL_OUTPUT_MODE_CURRENT) && !c->logicalSize_) {
        c->outputWidth_ = w;
        c->outputHeight_ = h;
    }
}

void Connection::onLogicalSize(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
    auto* c = static_cast<Connection*>(data);
    c->logicalSize_ = true;
    c->outputWidth_ = w;
    c->outputHeight_ = h;
}

bool Connection::open(const std::string& name, std::string& error) {
    const char* env = std::getenv("WAYLAND_DISPLAY");
    name_ = !name.empty() ? name : env ? env : "";
    if (name_.empty()) {
        error = "no Wayland display is named (WAYLAND_DISPLAY is not set)";
        return false;
    }
    display_ = wl_display_connect(name_.c_str());
    if (!display_) {
        error = "the Wayland display " + name_ + " does not answer";
        return false;
    }
    static const wl_registry_listener listener = {onGlobal, onGlobalRemove};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    // Nothing can be bound by name before this trip: the registry's announcements come as events,
    // and offers_ is empty until they are dispatched.
    if (!roundtrip()) {
        error = "the Wayland display " + name_ + " does not answer";
        return false;
    }
    compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    if (output_)
        if ((xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(
                 bind(&zxdg_output_manager_v1_interface, 2)))) {
            static const zxdg_output_v1_listener xdgListener = {xdgPosition, onLogicalSize, xdgDone,
                                                                xdgName, xdgDescription};
            xdgOutput_ = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output_);
            zxdg_output_v1_add_listener(xdgOutput_, &xdgListener, this);
        }
    if (!roundtrip() || !roundtrip()) {  // the output's mode and logical size
        error = "the Wayland display " + name_ + " does not answer";
        return false;
    }
    // wmBase_ and the xdg-output manager are not required here; without the latter, onMode()
    // supplies the size.
    const char* lacking = !compositor_ ? "wl_compositor"
                          : !shm_      ? "wl_shm"
                          : !seat_     ? "wl_seat"
                          : !output_   ? "an output"
                                       : nullptr;
    if (lacking) {
        error = std::string("the Wayland display ") + name_ + " offers no " + lacking;
        return false;
    }
    // Neither end blocks: serviceOnce() reads until the pipe is empty, and wake() must not stall
    // its caller when it is full.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "no pipe for the Wayland service thread";
        return false;
    }
    return true;
}

Connection::~Connection() {
    // Disconnecting frees none of the proxies made on the connection.
    if (pointer_)
        wl_pointer_release(pointer_);
    if (xdgOutput_)
        zxdg_output_v1_destroy(xdgOutput_);
    if (xdgOutputs_)
        zxdg_output_manager_v1_destroy(xdgOutputs_);
    if (wmBase_)
        xdg_wm_base_destroy(wmBase_);
    if (output_)
        wl_output_destroy(output_);
    if (seat_)
        wl_seat_destroy(seat_);
    if (shm_)
        wl_shm_destroy(shm_);
    if (compositor_)
        wl_compositor_destroy(compositor_);
    if (registry_)
        wl_registry_destroy(registry_);
    if (display_)
        wl_display_disconnect(display_);
    for (int fd : wake_)
        if (fd >= 0)
            close(fd);
}

// Makes a new proxy at each successful call, left for the caller to destroy. An offer of version 6
// with maxVersion 4 binds 4; one of 3 binds 3.
void* Connection::bind(const wl_interface* interface, std::uint32_t maxVersion) {
    auto it = offers_.find(interface->name);
    if (it == offers_.end())
        return nullptr;
    return wl_registry_bind(registry_, it->second.name, interface,
                            std::min(it->second.version, maxVersion));
}

std::uint32_t Connection::offeredVersion(const char* interface) const {
    auto it = offers_.find(interface);
    return it == offers_.end() ? 0 : it->second.version;
}

void Connection::markLost() {
    // More than one thread may find the loss; the exchange lets one through, so the message and
    // the quit request come once.
    if (lost_.exchange(true))
        return;
    std::fprintf(stderr,
                 "Ambidex: the connection to the Wayland display %s was lost; the server stops\n",
                 name_.c_str());
    std::fflush(stderr);
    // The main thread's loop ends, and the server saves its settings on the way out.
    if (!win::postQuitToMainThread())
        std::_Exit(1);
}

void Connection::flush() {
    // EAGAIN means the socket's buffer is full: the remaining requests stay queued for a later
    // flush, and the connection still stands.
    if (!lost_ && wl_display_flush(display_) < 0 && errno != EAGAIN)
        markLost();
}

// Each round dispatches what is queued, tests done(), then waits for more. A timeout of 0 still
// gives one dispatch and one test.
bool Connection::dispatchUntil(const std::function<bool()>& done, int timeoutMs,
                               PendingAnswer* beside) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!lost_) {
        if (wl_display_dispatch_pending(display_) < 0)
            break;
        if (done()) {
            // What the dispatch answered (a pong, a configure's ack) goes now: the service
            // thread, which would send it at its next turn, may sleep until input comes.
            flush();
            return true;
        }
        // Whole milliseconds, cut down: 0.4 ms left counts as 0 and ends the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        // The prepare is refused while events are queued, since a poll would then wait for data
        // that has already been read. Once it succeeds, this thread owes a read or a cancel;
        // without one, other readers would block.
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0) {
                markLost();
                return false;
            }
        // The request whose answer is awaited may still be in the buffer; unsent, it would never
        // be answered.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            break;
        }
        pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0},
                         {beside ? beside->fd() : -1, POLLIN, 0}};
        const nfds_t n = fds[1].fd >= 0 ? 2 : 1;
        // A timeout, an interrupted poll or news only from the other descriptor all lead to the
        // cancel.
        if (poll(fds, n, static_cast<int>(left)) > 0 &&
            (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (wl_display_read_events(display_) < 0)
                break;
        } else {
            wl_display_cancel_read(display_);
        }
        // Errors and hang-ups count here as well as data, so read() is called for them too; done()
        // is asked again at the next round.
        if (n == 2 && fds[1].revents)
            beside->read();
    }
    markLost();
    return false;
}

// Sends a sync and waits for its callback: the compositor handles requests in order, so those sent
// before it have been handled by then.
bool Connection::roundtrip(int timeoutMs) {
    bool done = false;
    static const wl_callback_listener listener = {[](void* data, wl_callback* cb, std::uint32_t) {
        if (data)
            *static_cast<bool*>(data) = true;
        wl_callback_destroy(cb);
    }};
    wl_callback* cb = wl_display_sync(display_);
    wl_callback_add_listener(cb, &listener, &done);
    if (dispatchUntil([&] { return done; }, timeoutMs))
        return true;
    // Once done is set, the callback has destroyed cb, which must not be touched again.
    if (!done)  // the callback may still come: it must not write to this frame then
        wl_callback_set_user_data(cb, nullptr);
    return false;
}

// A negative timeout sleeps until the socket or wake() ends the poll.
bool Connection::serviceOnce(int timeoutMs) {
    if (lost_)
        return false;
    {
        WlLock lock(*this);
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0) {
                markLost();
                return false;
            }
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            markLost();
            return false;
        }
    }
    // Read without the lock: a thread that holds it may be waiting in a read of its own,
    // which ends only when every reader that prepared one has read.
    pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(fds, 2, timeoutMs);
    // Exactly one of read and cancel settles the prepare above, also when the poll failed or only
    // the pipe woke it.
    const bool ok = (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
                        ? wl_display_read_events(display_) >= 0
                        : (wl_display_cancel_read(display_), true);
    char buffer[64];
    // Emptied whole, so that many wakes together cost one turn.
    while (read(wake_[0], buffer, sizeof buffer) > 0) {
    }
    WlLock lock(*this);
    if (!ok || wl_display_dispatch_pending(display_) < 0) {
        markLost();
        return false;
    }
    return true;
}

void Connection::wake() {
    const char byte = 1;
    // A write into a full pipe fails, and nothing is lost by it: the bytes already there will end
    // the poll.
    [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
}

}  // namespace host::wayland
