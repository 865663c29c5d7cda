/*
 * Sends wheel events to the wheel service over a Unix stream socket and turns each one-byte answer
 * into a WheelReply. post opens the connection when fd_ is -1, writes the request and reads its
 * answer, all under lock_, so that answers stay paired with their requests. A failed send or read
 * goes through disconnect, which puts fd_ back to -1, and the next post connects again.
 */
#include "host/wheel/wheel_client.h"

#include <linux/input.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::wheel {
namespace {
// The service answers at once; a busy machine still answers well within this.
constexpr int ANSWER_MS = 500;
}  // namespace

WheelClient::WheelClient(std::string socketPath) : path_(std::move(socketPath)) {}

WheelClient::~WheelClient() {
    disconnect();
}

void WheelClient::disconnect() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool WheelClient::readReply(WheelReply& reply, std::string& error) {
    pollfd p{fd_, POLLIN, 0};
    int ready;
    // A signal restarts the wait with the full ANSWER_MS, so the total can exceed 500 ms.
    while ((ready = poll(&p, 1, ANSWER_MS)) < 0 && errno == EINTR) {
    }
    std::uint8_t byte;
    if (ready <= 0 || recv(fd_, &byte, 1, 0) != 1) {
        error = ready == 0 ? "the wheel service did not answer"
                           : "the wheel service closed the connection";
        // After a timeout the answer may still arrive; on a kept connection the next request would
        // read it as its own.
        disconnect();
        return false;
    }
    reply = static_cast<WheelReply>(byte);
    return true;
}

bool WheelClient::connect(std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a final zero: with Linux's 108-byte sun_path, 107 characters
    // fit and 108 are refused. The zeroed address supplies the terminator.
    if (path_.size() >= sizeof address.sun_path) {
        error = "the wheel service's socket path is too long";
        return false;
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot reach the wheel service at " + path_ + ": " + std::strerror(errno);
        disconnect();
        return false;
    }
    // The service greets with one byte before any request, and leaving it unread would shift every
    // later answer by one.
    WheelReply greeting;
    if (!readReply(greeting, error))
        return false;
    if (greeting != WheelReply::Done) {
        error = std::string("the wheel service: ") + describe(greeting);
        disconnect();
        return false;
    }
    return true;
}

WheelReply WheelClient::post(std::uint16_t type, std::uint16_t code, std::int32_t value,
                             std::string& error) {
    std::lock_guard guard(lock_);
    if (fd_ < 0 && !connect(error))
        return WheelReply::NoDevice;
    const WheelRequest request{type, code, value};
    if (send(fd_, &request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
        // The service restarted since: one new connection, then give up for this step.
        disconnect();
        if (!connect(error))
            return WheelReply::NoDevice;
        if (send(fd_, &request, sizeof request, MSG_NOSIGNAL) !=
            static_cast<ssize_t>(sizeof request)) {
            error = std::string("cannot write to the wheel service: ") + std::strerror(errno);
            disconnect();
            return WheelReply::NoDevice;
        }
    }
    // A request that was sent but not answered is not sent again: the service may already have
    // turned the wheel, and a repeat would scroll twice.
    WheelReply reply;
    if (!readReply(reply, error))
        return WheelReply::NoDevice;
    if (reply != WheelReply::Done)
        error = std::string("the wheel service: ") + describe(reply);
    if (reply == WheelReply::NotAWheelEvent)
        disconnect();  // the service has closed this connection and removed its wheel
    return reply;
}

WheelReply postSteps(WheelClient& client, bool vertical, int steps, std::string& error) {
    return client.post(EV_REL, vertical ? REL_WHEEL : REL_HWHEEL, steps, error);
}

}  // namespace host::wheel
