// A private desktop session for one test: a D-Bus session bus of its own (never the user's)
// and a headless compositor on it - KWin (--virtual) or mutter (--headless) - with a home,
// configuration and runtime directory of their own, and clients of the test on it. The
// compositor runs as the test's own user: KWin grants its restricted interfaces by reading a
// client's executable, which it can do only for its own user's processes. Everything it
// started is stopped when it goes; waits are bounded and generous.
#pragma once

#include <sys/types.h>
#include <wayland-client.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace wayland_session {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

enum class Compositor { kwin, mutter };

// A client of the session whose standard output the test reads line by line.
class Client {
  public:
    Client(pid_t pid, int out) : pid_(pid), out_(out) {}
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Waits for a line for which match holds (lines before it are kept in seen()); false
    // after boundMs or when the client ended.
    bool waitLine(const std::function<bool(const std::string&)>& match, std::string& line,
                  int boundMs = 10000);
    bool waitPrefix(const std::string& prefix, std::string& line, int boundMs = 10000);
    // Reads what arrived within ms and keeps it.
    void drain(int ms);
    const std::vector<std::string>& seen() const { return seen_; }
    void forget() { seen_.clear(); }

  private:
    bool readLine(std::string& line, int boundMs);
    pid_t pid_;
    int out_;
    std::string buffer_;
    std::vector<std::string> seen_;
};

class Session {
  public:
    ~Session();
    // False with the reason when the compositor is not installed or does not come up.
    bool start(Compositor which, std::string& why);
    // Only the session bus, for what needs no compositor.
    bool startBus(std::string& why);

    const std::string& busAddress() const { return bus_; }
    std::string socketPath() const { return runtime_ + "/" + socket_; }
    const std::string& runtimeDir() const { return runtime_; }
    // The session's own folders, for a process of the test that joins it.
    std::vector<std::string> environment() const;
    std::string path(const std::string& name) const { return dir_.file(name); }
    // A connection of the test's own to the compositor.
    wl_display* connect();

    // Starts the test client with these arguments and waits until it shows its picture.
    std::unique_ptr<Client> startClient(const std::vector<std::string>& args, std::string& why);
    // The compositor's log, for a failure's message.
    std::string log() const;

  private:
    bool startCompositor(Compositor which, const std::string& program, const std::string& binary,
                         std::chrono::steady_clock::time_point deadline, std::string& why);
    pid_t spawn(const std::vector<std::string>& argv, int outFd, const std::string& logFile);
    testing_support::TempDir dir_;
    std::string runtime_, bus_, socket_;
    pid_t busPid_ = 0, compositorPid_ = 0;
    std::vector<pid_t> clients_;
    std::vector<wl_display*> displays_;
};

}  // namespace wayland_session
