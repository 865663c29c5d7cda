// Posts between processes. Every instance listens on "post-<tag>.sock" in the runtime
// directory; another process connects, sends one request and reads one answer. Two requests
// exist: queue a message for a window, and ask whether a window is alive. Only peers of the
// same user are served: the directory is private already, and the peer's credentials are
// checked as well in case its permissions were loosened.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "host/instance/unique_fd.h"
#include "host/types.h"

namespace host::instance {

std::string socketFile(const std::string& dir, ULONG tag);

// Whether the peer of a connected Unix socket runs as this process's user. peerUid/peerPid
// receive what the kernel reports (when it reports anything).
bool peerIsSameUser(int fd, unsigned* peerUid = nullptr, int* peerPid = nullptr);

// Asks the process listening at socketPath. Both answer FALSE when nobody listens there (the
// process has ended or was killed) or the window is not one of its live windows.
BOOL postToSocket(const std::string& socketPath, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL windowAliveAtSocket(const std::string& socketPath, HWND hwnd);

// The listening end: a small thread that serves one short request at a time.
class PostReceiver {
  public:
    using Deliver = std::function<BOOL(HWND, ULONG, MPARAM, MPARAM)>;
    using IsWindow = std::function<bool(HWND)>;

    PostReceiver() = default;
    ~PostReceiver();
    PostReceiver(const PostReceiver&) = delete;
    PostReceiver& operator=(const PostReceiver&) = delete;

    // Replaces whatever was left at socketPath (the caller owns the tag it is named by).
    bool start(const std::string& socketPath, Deliver deliver, IsWindow isWindow,
               std::string& error);
    void stop();
    // Removes the socket's name, so that nobody connects any more; the thread goes on.
    void unlinkName();

    // Requests refused because the peer was another user, for the log and for tests.
    unsigned refused() const { return refused_; }

  private:
    void run();
    void serve(int connection);

    std::string path_;
    UniqueFd listener_;
    UniqueFd wake_;  // an eventfd that stop() signals
    Deliver deliver_;
    IsWindow isWindow_;
    std::thread thread_;
    std::atomic<unsigned> refused_{0};
};

}  // namespace host::instance
