// A private headless sway for a test: its own user (sway refuses root), its own 0700
// runtime directory, its sockets read from that directory, and the Wayland clients the test
// starts in it. Everything it started is stopped, and the directory removed, when it goes.
// Waits are bounded and generous, never timed assertions.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sway {

struct Rect {
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct Options {
    int width = 1280, height = 800;
    bool xwayland = false;    // an X display for X clients (xDisplay())
    std::string extraConfig;  // more lines for sway's configuration
};

class Session {
  public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False, with the reason, when sway is not installed or does not come up.
    bool start(std::string& why, const Options& options = {});
    void stop();
    // Ends sway alone (the clients lose their display): a compositor that goes away.
    void killCompositor();

    const std::string& runtimeDir() const { return runtime_; }
    // The Wayland socket's full path (what this process connects to) and its name in the
    // runtime directory (what the session's clients get as WAYLAND_DISPLAY).
    const std::string& waylandSocket() const { return socket_; }
    const std::string& waylandName() const { return socketName_; }
    const std::string& swaySocket() const { return ipc_; }
    // XWayland's display as sway gives it to its clients (empty without xwayland).
    std::string xDisplay();
    uid_t uid() const { return uid_; }

    // Starts a client in the session, as the session's user; standard output and error go
    // to a file in the runtime directory.
    pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    void end(pid_t pid);

    // sway's IPC: a reply, or nullopt when sway does not answer.
    std::optional<nlohmann::json> ipc(std::uint32_t type, const std::string& payload = "");
    bool command(const std::string& text);
    // The first visible view whose app id (or X class) is appId.
    struct View {
        std::uint64_t id = 0;
        Rect rect;
        bool focused = false, floating = false;
    };
    std::optional<View> view(const std::string& appId);
    std::optional<View> waitForView(const std::string& appId, int boundMs = 30000);

    // The output's pels in a rectangle (rows from the top, 0x00RRGGBB), read with grim.
    std::vector<std::uint32_t> grab(const Rect& r);
    // Waits until the rectangle's picture has not changed for a few reads in a row.
    std::vector<std::uint32_t> settled(const Rect& r);

  private:
    std::vector<std::string> environment(const std::vector<std::string>& extra) const;
    pid_t sway_ = 0;
    std::vector<pid_t> clients_;
    std::string runtime_, socket_, socketName_, ipc_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int ipcFd_ = -1;
};

// Polls until the condition holds or the bound passes.
bool waitFor(const std::function<bool()>& condition, int boundMs = 30000);

// Whether the program is on PATH.
bool installed(const std::string& program);

}  // namespace sway
