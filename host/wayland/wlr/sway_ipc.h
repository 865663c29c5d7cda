// sway's IPC: the i3 IPC framing ("i3-ipc", length, type, JSON) on the socket $SWAYSOCK
// names. One connection, opened again if sway closed it; calls from any thread, one at a
// time. Host code only.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace host::wayland::wlr {

class SwayIpc {
  public:
    explicit SwayIpc(std::string path) : path_(std::move(path)) {}
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    static constexpr std::uint32_t kRunCommand = 0;
    static constexpr std::uint32_t kGetTree = 4;
    static constexpr std::uint32_t kGetVersion = 7;

    // A request sent whose reply is read as it comes, so that the caller can wait for it
    // beside other sockets. It holds the connection until the reply is whole; one given up
    // half-read closes the connection, so that its late reply is never taken for the next
    // request's.
    class Pending {
      public:
        ~Pending();
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        int fd() const { return done_ ? -1 : ipc_.fd_; }  // -1 once whole or failed
        void read();                                      // what has come, without waiting
        bool wait();  // until the reply is whole or a second after it was sent
        // The reply once whole; nullopt when it failed.
        std::optional<nlohmann::json> reply() { return std::exchange(reply_, std::nullopt); }

      private:
        friend class SwayIpc;
        Pending(SwayIpc& ipc, std::unique_lock<std::mutex> guard);
        void finish(bool ok);

        SwayIpc& ipc_;
        std::unique_lock<std::mutex> guard_;
        std::chrono::steady_clock::time_point end_;
        std::string in_;
        std::size_t got_ = 0;
        bool header_ = true;  // in_ holds the fixed header; then the body
        bool done_ = false;
        std::optional<nlohmann::json> reply_;
    };

    // Sends the request and returns without waiting for the reply; null (with the reason)
    // when sway's socket does not take it.
    std::unique_ptr<Pending> request(std::uint32_t type, const std::string& payload,
                                     std::string& error);
    // The reply, or nullopt (with the reason) when sway does not answer within a second.
    std::optional<nlohmann::json> call(std::uint32_t type, const std::string& payload,
                                       std::string& error);
    // Runs a command; false with sway's own reason when any part of it failed.
    bool command(const std::string& text, std::string& error);

  private:
    bool connectLocked(std::string& error);
    void closeLocked();
    std::string path_;
    int fd_ = -1;
    std::mutex lock_;
};

}  // namespace host::wayland::wlr
