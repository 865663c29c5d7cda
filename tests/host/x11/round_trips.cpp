/*
 * Counts round trips by standing in front of libxcb's send, socket, wait and disconnect calls and
 * passing each call on to the real one. Sends move a connection's last request number forward, and
 * waits compare the number they ask for with the mark left by the last counted wait. Both meet in
 * one map keyed by connection and guarded by one mutex. A caller watches a connection, makes its
 * calls and reads the count before unwatching, because unwatching drops the figures.
 */
#include "tests/host/x11/round_trips.h"

#include <dlfcn.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace round_trips {
namespace {

// Worked example: after requests 1 to 1000 are sent, a wait for 1 sets counted to 1000, so the
// waits for 2 to 1000 add nothing. Sent and awaited one at a time, request 2 is above counted = 1,
// request 3 above 2, and so on, and each adds one.
struct Sequence {
    std::uint64_t sent = 0;     // the last request given a number
    std::uint64_t counted = 0;  // the last request sent when the last counted wait began
    // Only roundTrips depends on this; the two numbers are kept for unwatched connections too, so
    // that watch() can start from the true last number.
    bool watched = false;
    long roundTrips = 0;
};

// Held only around the map, never across a real libxcb call. A real send may call return_socket,
// which can come back in through xcb_writev and would then deadlock on this non-recursive mutex.
std::mutex lock;
// The caller must hold the lock while it uses the reference. Indexing with an unknown connection
// creates its entry, with all numbers at zero.
std::map<xcb_connection_t*, Sequence>& sequences() {
    static auto* all = new std::map<xcb_connection_t*, Sequence>;  // the interposers outlive exit
    return *all;
}

// RTLD_NEXT searches the objects loaded after this one, so it finds libxcb's function; a plain
// lookup by name could find the interposer itself and recurse without end. Each interposer keeps
// the result in a static, so the search runs once.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The number of the last request sent, as libxcb gives it.
void sent(xcb_connection_t* c, std::uint64_t request) {
    std::lock_guard guard(lock);
    sequences()[c].sent = request;
}

void waited(xcb_connection_t* c, std::uint64_t request) {
    std::lock_guard guard(lock);
    auto& s = sequences()[c];
    if (request > s.counted) {
        // The mark goes to the last request sent, not to the one awaited: whatever is already out
        // cannot have depended on this answer. With 5 sent, a wait for 3 marks 5, so a later wait
        // for 5 is free and one for 6 counts.
        s.counted = s.sent;
        if (s.watched)
            ++s.roundTrips;
    }
}

}  // namespace

void watch(xcb_connection_t* c) {
    std::lock_guard guard(lock);
    auto& s = sequences()[c];
    s.watched = true;
    s.roundTrips = 0;
    // Requests sent before the watch began do not count, even when their answers are awaited after
    // it.
    s.counted = s.sent;
}

void unwatch(xcb_connection_t* c) {
    std::lock_guard guard(lock);
    // The request numbers go with the count; a later send or wait on the same connection starts a
    // fresh, unwatched entry.
    sequences().erase(c);
}

long count() {
    std::lock_guard guard(lock);
    long n = 0;
    for (const auto& [c, s] : sequences())
        if (s.watched)
            n += s.roundTrips;
    return n;
}

}  // namespace round_trips

// The program's own definitions come before libxcb's (libX11's calls and libxcb's own reach
// them): each notes the sequence number and passes the call on. Requests are numbered when
// libxcb sends its own, and libX11's when it takes the socket (the last number so far) and
// writes its buffer (so many more).
using round_trips::next;

extern "C" unsigned int xcb_send_request(xcb_connection_t* c, int flags, struct iovec* vector,
                                         const xcb_protocol_request_t* request) {
    static auto real = next<unsigned int (*)(xcb_connection_t*, int, struct iovec*,
                                             const xcb_protocol_request_t*)>("xcb_send_request");
    const unsigned int n = real(c, flags, vector, request);
    round_trips::sent(c, n);
    return n;
}

extern "C" std::uint64_t xcb_send_request64(xcb_connection_t* c, int flags, struct iovec* vector,
                                            const xcb_protocol_request_t* request) {
    static auto real = next<std::uint64_t (*)(xcb_connection_t*, int, struct iovec*,
                                              const xcb_protocol_request_t*)>("xcb_send_request64");
    const std::uint64_t n = real(c, flags, vector, request);
    round_trips::sent(c, n);
    return n;
}

extern "C" unsigned int xcb_send_request_with_fds(xcb_connection_t* c, int flags,
                                                  struct iovec* vector,
                                                  const xcb_protocol_request_t* request,
                                                  unsigned int num_fds, int* fds) {
    static auto real =
        next<unsigned int (*)(xcb_connection_t*, int, struct iovec*, const xcb_protocol_request_t*,
                              unsigned int, int*)>("xcb_send_request_with_fds");
    const unsigned int n = real(c, flags, vector, request, num_fds, fds);
    round_trips::sent(c, n);
    return n;
}

extern "C" std::uint64_t xcb_send_request_with_fds64(xcb_connection_t* c, int flags,
                                                     struct iovec* vector,
                                                     const xcb_protocol_request_t* request,
                                                     unsigned int num_fds, int* fds) {
    static auto real =
        next<std::uint64_t (*)(xcb_connection_t*, int, struct iovec*, const xcb_protocol_request_t*,
                               unsigned int, int*)>("xcb_send_request_with_fds64");
    const std::uint64_t n = real(c, flags, vector, request, num_fds, fds);
    round_trips::sent(c, n);
    return n;
}

extern "C" int xcb_take_socket(xcb_connection_t* c, void (*return_socket)(void* closure),
                               void* closure, int flags, std::uint64_t* sent) {
    static auto real =
        next<int (*)(xcb_connection_t*, void (*)(void*), void*, int, std::uint64_t*)>(
            "xcb_take_socket");
    const int ok = real(c, return_socket, closure, flags, sent);
    // The number is read only after success, when libxcb has filled it in.
    if (ok)
        round_trips::sent(c, *sent);
    return ok;
}

extern "C" int xcb_writev(xcb_connection_t* c, struct iovec* vector, int count,
                          std::uint64_t requests) {
    static auto real =
        next<int (*)(xcb_connection_t*, struct iovec*, int, std::uint64_t)>("xcb_writev");
    const int ok = real(c, vector, count, requests);
    // One write can carry several buffered requests: if the socket was taken at 40, a write of 3
    // brings the number to 43. A write that completes no new request leaves the map alone.
    if (ok && requests) {
        std::lock_guard guard(round_trips::lock);
        round_trips::sequences()[c].sent += requests;
    }
    return ok;
}

// A connection closed is forgotten: the next one may have its address.
extern "C" void xcb_disconnect(xcb_connection_t* c) {
    static auto real = next<void (*)(xcb_connection_t*)>("xcb_disconnect");
    // Forgotten before the real call frees the connection: afterwards another thread could open
    // one at the same address and lose its new entry here.
    round_trips::unwatch(c);
    real(c);
}

extern "C" void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request,
                                    xcb_generic_error_t** e) {
    static auto real = next<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>(
        "xcb_wait_for_reply");
    // Noted before blocking, because the mark must be what was sent when the wait began; requests
    // that other threads send during the wait would otherwise be taken in.
    round_trips::waited(c, request);
    return real(c, request, e);
}

extern "C" void* xcb_wait_for_reply64(xcb_connection_t* c, std::uint64_t request,
                                      xcb_generic_error_t** e) {
    static auto real = next<void* (*)(xcb_connection_t*, std::uint64_t, xcb_generic_error_t**)>(
        "xcb_wait_for_reply64");
    round_trips::waited(c, request);
    return real(c, request, e);
}
