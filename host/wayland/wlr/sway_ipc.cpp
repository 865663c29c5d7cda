#include "host/wayland/wlr/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace host::wayland::wlr {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr int kAnswerMs = 1000;

// Moves all of buffer through the socket before the deadline.
bool transfer(int fd, char* buffer, std::size_t size, bool sending,
              std::chrono::steady_clock::time_point end) {
    std::size_t done = 0;
    while (done < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        const ssize_t n = sending ? send(fd, buffer + done, size - done, MSG_NOSIGNAL)
                                  : recv(fd, buffer + done, size - done, 0);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

SwayIpc::~SwayIpc() {
    if (fd_ >= 0)
        close(fd_);
}

bool SwayIpc::connectLocked(std::string& error) {
    if (fd_ >= 0)
        return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.empty() || path_.size() >= sizeof addr.sun_path) {
        error = "no sway IPC socket is named (SWAYSOCK)";
        return false;
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        error = "sway's IPC socket " + path_ + " does not answer";
        return false;
    }
    return true;
}

std::optional<nlohmann::json> SwayIpc::call(std::uint32_t type, const std::string& payload,
                                            std::string& error) {
    std::lock_guard guard(lock_);
    // A connection sway closed meanwhile is opened again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connectLocked(error))
            return std::nullopt;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
        std::string message(kMagic, sizeof kMagic);
        const std::uint32_t head[2] = {static_cast<std::uint32_t>(payload.size()), type};
        message.append(reinterpret_cast<const char*>(head), sizeof head);
        message += payload;
        char reply[14];
        if (transfer(fd_, message.data(), message.size(), true, end) &&
            transfer(fd_, reply, sizeof reply, false, end) &&
            std::memcmp(reply, kMagic, sizeof kMagic) == 0) {
            std::uint32_t size = 0;
            std::memcpy(&size, reply + 6, 4);
            std::string body(size, '\0');
            if (transfer(fd_, body.data(), size, false, end)) {
                auto json = nlohmann::json::parse(body, nullptr, false);
                if (!json.is_discarded())
                    return json;
            }
        }
        close(fd_);
        fd_ = -1;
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
    for (const auto& part : *reply)
        if (!part.value("success", false)) {
            error = "sway refused " + text + ": " + part.value("error", std::string("no reason"));
            return false;
        }
    return true;
}

}  // namespace host::wayland::wlr
