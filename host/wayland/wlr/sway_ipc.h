// sway's IPC: the i3 IPC framing ("i3-ipc", length, type, JSON) on the socket $SWAYSOCK
// names. One connection, opened again if sway closed it; calls from any thread, one at a
// time. Host code only.
#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>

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

    // The reply, or nullopt (with the reason) when sway does not answer within a second.
    std::optional<nlohmann::json> call(std::uint32_t type, const std::string& payload,
                                       std::string& error);
    // Runs a command; false with sway's own reason when any part of it failed.
    bool command(const std::string& text, std::string& error);

  private:
    bool connectLocked(std::string& error);
    std::string path_;
    int fd_ = -1;
    std::mutex lock_;
};

}  // namespace host::wayland::wlr
