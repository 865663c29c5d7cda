/*
 * Exchanges requests and JSON replies with sway over one Unix stream socket, opened on first use
 * and kept. request() takes the lock, sends, and hands the lock to a Pending, which owns the
 * connection until its reply is whole or has failed; read() and wait() both bring it to finish(),
 * which releases the lock. call() runs that exchange to its end, and command() judges the answer.
 * The lock is not recursive: a thread that still holds an unfinished Pending must not make another
 * request, or it waits for itself.
 */
#include "host/wayland/wlr/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::wayland::wlr {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeader = sizeof kMagic + 8;  // the magic, the length, the type
constexpr int kAnswerMs = 1000;

// Never negative, because poll() takes a negative timeout as no limit. Part of a millisecond
// rounds down to 0, which the callers treat as time up.
int msLeft(Clock::time_point end) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Sends all of the message before the deadline.
bool sendAll(int fd, const std::string& message, Clock::time_point end) {
    std::size_t done = 0;
    while (done < message.size()) {
        pollfd p{fd, POLLOUT, 0};
        const int left = msLeft(end);
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return false;
        // Without MSG_NOSIGNAL, writing to a connection sway has closed would raise SIGPIPE. A
        // stream may take only part of the message, hence the running count.
        const ssize_t n = send(fd, message.data() + done, message.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

SwayIpc::~SwayIpc() {
    closeLocked();
}

void SwayIpc::closeLocked() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool SwayIpc::connectLocked(std::string& error) {
    if (fd_ >= 0)
        return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The ending zero must fit too: where sun_path has 108 bytes, as on Linux, the longest path is
    // 107.
    if (path_.empty() || path_.size() >= sizeof addr.sun_path) {
        error = "no sway IPC socket is named (SWAYSOCK)";
        return false;
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        closeLocked();
        error = "sway's IPC socket " + path_ + " does not answer";
        return false;
    }
    return true;
}

std::unique_ptr<SwayIpc::Pending> SwayIpc::request(std::uint32_t type, const std::string& payload,
                                                   std::string& error) {
    std::unique_lock guard(lock_);
    std::string message(kMagic, sizeof kMagic);
    // The length counts the payload alone, in the machine's byte order; an empty payload makes a
    // message of 14 bytes.
    const std::uint32_t head[2] = {static_cast<std::uint32_t>(payload.size()), type};
    message.append(reinterpret_cast<const char*>(head), sizeof head);
    message += payload;
    // A connection sway closed meanwhile refuses the send: it is opened again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connectLocked(error))
            return nullptr;
        // Sending and the reply share this deadline: if sending takes 200 ms, wait() has 800 left.
        const auto end = Clock::now() + std::chrono::milliseconds(kAnswerMs);
        if (sendAll(fd_, message, end)) {
            std::unique_ptr<Pending> p(new Pending(*this, std::move(guard)));
            p->end_ = end;
            return p;
        }
        // Part of the message may have gone out; a new connection starts again at a message's
        // beginning.
        closeLocked();
    }
    error = "sway's IPC socket " + path_ + " did not take the request";
    return nullptr;
}

SwayIpc::Pending::Pending(SwayIpc& ipc, std::unique_lock<std::mutex> guard)
    : ipc_(ipc), guard_(std::move(guard)), in_(kHeader, '\0') {}

SwayIpc::Pending::~Pending() {
    if (!done_)
        finish(false);
}

void SwayIpc::Pending::finish(bool ok) {
    if (ok) {
        auto json = nlohmann::json::parse(in_, nullptr, false);
        if (json.is_discarded())
            ok = false;
        else
            reply_ = std::move(json);
    }
    // This must come before the unlock, while no other request can be using the socket.
    if (!ok)
        ipc_.closeLocked();  // what is left of the reply would be read as the next one's
    done_ = true;
    guard_.unlock();
}

// Fills in_ exactly, first as the 14-byte header, then as the body, so it never reads past this
// reply. For a 20-byte body, in_ goes from 14 to 20 bytes, got_ returns to 0, and the reply is
// whole at 20.
void SwayIpc::Pending::read() {
    while (!done_) {
        const ssize_t n = recv(ipc_.fd_, in_.data() + got_, in_.size() - got_, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            finish(false);
            return;
        }
        got_ += static_cast<std::size_t>(n);
        if (got_ < in_.size())
            continue;
        if (!header_) {
            finish(true);
            return;
        }
        if (std::memcmp(in_.data(), kMagic, sizeof kMagic) != 0) {
            finish(false);
            return;
        }
        std::uint32_t size = 0;
        // Copied out because the length starts at offset 6, unaligned for a 32-bit read.
        std::memcpy(&size, in_.data() + sizeof kMagic, sizeof size);
        header_ = false;
        in_.assign(size, '\0');
        got_ = 0;
        if (size == 0) {
            finish(false);  // no JSON at all
            return;
        }
    }
}

bool SwayIpc::Pending::wait() {
    while (!done_) {
        pollfd p{ipc_.fd_, POLLIN, 0};
        const int left = msLeft(end_);
        if (left <= 0 || (poll(&p, 1, left) < 0 && errno != EINTR)) {
            finish(false);
            break;
        }
        read();
    }
    return reply_.has_value();
}

std::optional<nlohmann::json> SwayIpc::call(std::uint32_t type, const std::string& payload,
                                            std::string& error) {
    // A connection sway closed meanwhile may also take the request and then end: once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A failed wait() has closed the connection and released the lock, so the second attempt
        // connects afresh, with its own deadline.
        auto pending = request(type, payload, error);
        if (!pending)
            return std::nullopt;
        if (pending->wait())
            return pending->reply();
    }
    error = "sway's IPC socket " + path_ + " did not answer";
    return std::nullopt;
}

bool SwayIpc::command(const std::string& text, std::string& error) {
    auto reply = call(kRunCommand, text, error);
    if (!reply)
        return false;
    if (!reply->is_array()) {
        error = "sway gave no answer to " + text;
        return false;
    }
    // One text can hold several commands, each with its own entry; an entry without "success"
    // counts as refused.
    for (const auto& part : *reply)
        if (!part.value("success", false)) {
            error = "sway refused " + text + ": " + part.value("error", std::string("no reason"));
            return false;
        }
    return true;
}

}  // namespace host::wayland::wlr
