/*
 * Runs a single poll loop that gives each admitted connection its own virtual wheel. accept()
 * checks the peer and the limits, creates the wheel and files it in clients_ under the
 * connection's descriptor. serve() cuts the incoming bytes into fixed-size requests and passes
 * each through check(), takeToken() and the wheel's scroll(), with one reply byte per request.
 * When serve() returns false, run() closes the descriptor and erases the client.
 */
#include "tools/ambidex-wheel/wheel_service.h"

#include <linux/input.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/wheel/wheel_protocol.h"

namespace wheel_service {

using host::wheel::WheelReply;
using host::wheel::WheelRequest;

namespace {

// MSG_NOSIGNAL keeps a peer that has gone from ending the service with SIGPIPE; MSG_DONTWAIT keeps
// a full socket buffer from stalling the other clients.
void answer(int fd, WheelReply reply) {
    const auto byte = static_cast<std::uint8_t>(reply);
    // A peer that stopped reading only misses its answers; nothing here waits for it.
    if (send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
    }
}

// Done here means only that the request may go on. The bound is the same movement in either unit:
// MAX_DETENTS for the detent codes, HIGH_RESOLUTION times that for the fine ones.
WheelReply check(const WheelRequest& r) {
    if (r.type != EV_REL || (r.code != REL_WHEEL && r.code != REL_HWHEEL &&
                             r.code != REL_WHEEL_HI_RES && r.code != REL_HWHEEL_HI_RES))
        return WheelReply::NotAWheelEvent;
    const long limit =
        host::wheel::MAX_DETENTS *
        (r.code == REL_WHEEL || r.code == REL_HWHEEL ? 1 : host::wheel::HIGH_RESOLUTION);
    if (r.value < -limit || r.value > limit)
        return WheelReply::TooLarge;
    return WheelReply::Done;
}

}  // namespace

WheelService::WheelService(int listenFd, std::string uinputPath, Policy policy, Limits limits)
    : listenFd_(listenFd),
      uinputPath_(std::move(uinputPath)),
      policy_(std::move(policy)),
      limits_(limits) {}

void WheelService::accept() {
    // The connection must be non-blocking, since a recv that waited would hold up every client of
    // this one thread.
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    Peer peer;
    if (!peerOf(fd, peer) || !allowed(peer, policy_)) {
        std::fprintf(stderr,
                     "ambidex-wheel: user %u refused: not at a local seat, not in the group\n",
                     peer.uid);
        answer(fd, WheelReply::NotAllowed);
        close(fd);
        return;
    }
    // Counted before the newcomer is added, so with a perUser of 4 a user's fifth connection is
    // the one refused.
    const auto mine = std::count_if(clients_.begin(), clients_.end(),
                                    [&](const auto& c) { return c.second.uid == peer.uid; });
    std::string error;
    std::unique_ptr<VirtualWheel> wheel;
    if (static_cast<int>(clients_.size()) >= limits_.connections || mine >= limits_.perUser)
        error = "too many wheels";
    else
        wheel = VirtualWheel::create(uinputPath_, host::wheel::DEVICE_NAME, error);
    if (!wheel) {
        std::fprintf(stderr, "ambidex-wheel: no wheel for user %u: %s\n", peer.uid, error.c_str());
        answer(fd, WheelReply::NoDevice);
        close(fd);
        return;
    }
    // run() closes a descriptor and erases its entry in the same step, so a number the kernel
    // hands out again finds no old client here.
    Client& c = clients_[fd];
    c.uid = peer.uid;
    c.wheel = std::move(wheel);
    c.tokens = limits_.burst;
    c.refilled = std::chrono::steady_clock::now();
    answer(fd, WheelReply::Done);
}

// A token bucket: tokens grow with the time passed, up to burst, and a granted request costs one.
// At the default rate of 500 an empty bucket holds 5 tokens after 10 ms and is back at 100 after
// 200 ms. Fractions are kept, and a refusal costs nothing.
bool WheelService::takeToken(Client& c) {
    auto now = std::chrono::steady_clock::now();
    c.tokens =
        std::min(limits_.burst,
                 c.tokens + std::chrono::duration<double>(now - c.refilled).count() * limits_.rate);
    c.refilled = now;
    if (c.tokens < 1)
        return false;
    c.tokens -= 1;
    return true;
}

bool WheelService::serve(int fd, Client& c) {
    char buffer[512];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // Zero bytes means the peer closed its end. EAGAIN and EINTR only mean there is nothing to
    // read now, so the connection stays.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return false;
    if (n < 0)
        return true;
    // A read may end in the middle of a request; the tail waits in partial for the next read.
    // While the connection is kept, that tail is shorter than one request.
    c.partial.append(buffer, static_cast<std::size_t>(n));
    // The answers to one read go out in one write: a client that sends many requests before
    // it reads gets them all, within the socket's buffer.
    std::string answers;
    bool keep = true;
    std::size_t at = 0;
    for (; keep && at + sizeof(WheelRequest) <= c.partial.size(); at += sizeof(WheelRequest)) {
        WheelRequest r;
        // Copied out because a request may start at an offset that is not aligned for the struct.
        std::memcpy(&r, c.partial.data() + at, sizeof r);
        // The order matters: a request that check() turns down spends no token, and the wheel
        // moves only when both checks pass.
        WheelReply reply = check(r);
        if (reply == WheelReply::Done && !takeToken(c))
            reply = WheelReply::TooFast;
        if (reply == WheelReply::Done && !c.wheel->scroll(r.code, r.value))
            reply = WheelReply::NoDevice;
        answers += static_cast<char>(reply);
        if (reply == WheelReply::NotAWheelEvent) {
            // A client asking for anything else is not ours: it loses its wheel.
            std::fprintf(stderr, "ambidex-wheel: user %u asked for event %u/%u: closed\n", c.uid,
                         r.type, r.code);
            // The loop ends after this request, so later ones in the same read get no answer, but
            // the replies gathered so far are still sent.
            keep = false;
        }
    }
    c.partial.erase(0, at);
    // A peer that stopped reading only misses its answers; nothing here waits for it.
    if (!answers.empty() &&
        send(fd, answers.data(), answers.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
    }
    return keep;
}

int WheelService::run() {
    std::vector<pollfd> fds;
    for (;;) {
        // Rebuilt every round because clients come and go; the listening socket stays at index 0.
        fds.assign(1, {listenFd_, POLLIN, 0});
        for (const auto& [fd, c] : clients_)
            fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("ambidex-wheel: poll");
            return 1;
        }
        // Clients are served before accept(), so a wheel closed in this round frees its place
        // before a newcomer is counted.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            // Any event counts, not just POLLIN: after a hang-up or an error it is recv in serve()
            // that tells whether the connection is over.
            if (!fds[i].revents)
                continue;
            auto it = clients_.find(fds[i].fd);
            if (!serve(it->first, it->second)) {
                close(it->first);
                clients_.erase(it);  // the wheel is destroyed with it
            }
        }
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            std::fprintf(stderr, "ambidex-wheel: the listening socket failed\n");
            return 1;
        }
        if (fds[0].revents & POLLIN)
            accept();
    }
}

}  // namespace wheel_service
