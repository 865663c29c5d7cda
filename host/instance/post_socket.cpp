/*
 * Carries one request and one answer between processes over a Unix socket. On the asking side,
 * postToSocket and windowAliveAtSocket build a Request, and ask() connects, sends it, waits a
 * limited time and sorts what happened into an Outcome, which they turn into TRUE or FALSE. On the
 * listening side, PostReceiver::start binds the socket and starts a thread in run(), which accepts
 * connections one after another and has serve() check the peer, call the matching callback and
 * reply. Closing a connection without a reply is how the listener turns a request down. stop()
 * wakes the thread through an eventfd and joins it before the descriptors are closed.
 */
#include "host/instance/post_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/event_log.h"
#include "host/kernel/blocking.h"

namespace host::instance {
namespace {

// Starts both records: serve() drops a request without it, and ask() counts an answer without it
// as refused.
constexpr std::uint32_t kMagic = 0x41504F53;  // "APOS"
constexpr std::uint32_t kPost = 1;
constexpr std::uint32_t kIsWindow = 2;

// How long one side waits for the other. The listener answers at once unless its process is
// stopped; a peer that connects and says nothing must not hold the listener for long.
constexpr int kAnswerTimeoutMs = 1000;
constexpr int kRequestTimeoutMs = 1000;

// Sent as raw bytes, so every process on the desktop must agree on this layout: four 32-bit
// fields, then two 64-bit ones, 32 bytes with no padding between them.
struct Request {
    std::uint32_t magic;
    std::uint32_t kind;
    std::uint32_t hwnd;
    std::uint32_t msg;
    std::uint64_t mp1;
    std::uint64_t mp2;
};

struct Answer {
    std::uint32_t magic;
    std::uint32_t result;
};

// False when path and its terminating zero do not fit. With the 108-byte sun_path of Linux, a path
// of 107 characters is accepted and one of 108 is not; cutting it short would name a different
// socket.
bool socketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Also true when the peer has hung up, since poll reports that as an event; callers must therefore
// still check what recv returns. A signal restarts the wait with the full timeout.
bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    do
        rc = ::poll(&p, 1, timeoutMs);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// noListener: nobody could be reached at the path; refused: the listener hung up without an
// answer (it does so to other users); noAnswer: it did not answer in time.
enum class Outcome { noListener, answered, refused, noAnswer };

// One request and its answer.
Outcome ask(const std::string& path, const Request& request, std::uint32_t& result) {
    sockaddr_un address;
    if (!socketAddress(path, address))
        return Outcome::noListener;
    // SOCK_SEQPACKET keeps record boundaries, so one send matches one recv and neither side has to
    // reassemble a partial request.
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return Outcome::noListener;
    int rc;
    do
        rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return Outcome::noListener;
    // MSG_NOSIGNAL turns a listener that has already hung up into an error return; otherwise
    // SIGPIPE could end this process.
    if (::send(fd.get(), &request, sizeof request, MSG_NOSIGNAL) != sizeof request)
        return Outcome::noListener;
    Answer answer{};
    if (!waitReadable(fd.get(), kAnswerTimeoutMs))
        return Outcome::noAnswer;
    // A listener that closes without replying makes the wait succeed and recv return 0, which ends
    // up here as refused and not as noAnswer.
    if (::recv(fd.get(), &answer, sizeof answer, 0) != sizeof answer || answer.magic != kMagic)
        return Outcome::refused;
    result = answer.result;
    return Outcome::answered;
}

}  // namespace

std::string socketFile(const std::string& dir, ULONG tag) {
    return dir + "/post-" + std::to_string(tag) + ".sock";
}

bool peerIsSameUser(int fd, unsigned* peerUid, int* peerPid) {
    ucred cred{};
    socklen_t size = sizeof cred;
    // The kernel recorded these credentials itself, so they do not depend on anything the peer
    // writes. They are handed out before the comparison, which lets serve() report the uid and pid
    // of a peer it turns away.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return false;
    if (peerUid)
        *peerUid = cred.uid;
    if (peerPid)
        *peerPid = cred.pid;
    return cred.uid == ::geteuid();
}

BOOL postToSocket(const std::string& socketPath, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Request request{kMagic, kPost, hwnd, msg, mp1, mp2};
    std::uint32_t result = 0;
    switch (ask(socketPath, request, result)) {
        case Outcome::answered:
            return result ? TRUE : FALSE;
        case Outcome::noAnswer:
            return TRUE;  // it reached a live process that is slow to confirm
        case Outcome::noListener:
        case Outcome::refused:
            break;
    }
    return FALSE;
}

BOOL windowAliveAtSocket(const std::string& socketPath, HWND hwnd) {
    Request request{kMagic, kIsWindow, hwnd, 0, 0, 0};
    std::uint32_t result = 0;
    switch (ask(socketPath, request, result)) {
        case Outcome::answered:
            return result ? TRUE : FALSE;
        case Outcome::noAnswer:
            // The process lives (it accepted the connection) but does not answer, as when it
            // is stopped: taking its window for gone would start a second server beside it.
            return TRUE;
        case Outcome::noListener:
        case Outcome::refused:
            break;
    }
    return FALSE;
}

PostReceiver::~PostReceiver() {
    stop();
}

bool PostReceiver::start(const std::string& socketPath, Deliver deliver, IsWindow isWindow,
                         std::string& error) {
    // A receiver that is already running is ended first, because assigning to a std::thread that
    // is still joinable terminates the program.
    stop();
    sockaddr_un address;
    if (!socketAddress(socketPath, address)) {
        error = "the socket path " + socketPath + " is too long";
        return false;
    }
    // Non-blocking, because a client may be gone between poll and accept; a blocking accept would
    // then hold the thread where stop() cannot wake it.
    UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!listener.valid() || !wake.valid()) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(socketPath.c_str());  // left by an earlier holder of our tag
    // The mode is set between bind and listen: nobody can connect before listen, so the socket is
    // already limited to its owner when the first connection is possible.
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listener.get(), 64) != 0) {
        error = "cannot listen on " + socketPath + ": " + std::strerror(errno);
        ::unlink(socketPath.c_str());
        return false;
    }
    // All members are in place before the thread starts, since run() and serve() read them without
    // a lock.
    path_ = socketPath;
    listener_ = std::move(listener);
    wake_ = std::move(wake);
    deliver_ = std::move(deliver);
    isWindow_ = std::move(isWindow);
    thread_ = std::thread([this] { run(); });
    return true;
}

// Does nothing on a receiver that was not started, so the destructor and start() can call it
// freely. It waits for a request being served to finish, and must not be called from the deliver
// or isWindow callback, where the thread would be joining itself.
void PostReceiver::stop() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
        thread_.join();
    }
    // The descriptors are released after the join, as the thread polls them until it returns.
    if (listener_.valid())
        ::unlink(path_.c_str());
    listener_.reset();
    wake_.reset();
}

void PostReceiver::unlinkName() {
    if (listener_.valid())
        ::unlink(path_.c_str());
}

void PostReceiver::run() {
    // Delivering posts calls into the host; this thread must never hold up one that enters
    // the critical section.
    host::markServiceThread();
    for (;;) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "Ambidex: the post socket failed: %s\n", std::strerror(errno));
            return;
        }
        // Looked at before the listener, so that a stop takes effect even while more connections
        // are waiting.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        // Lives for one pass of the loop; its destructor hangs up after serve(), whether or not an
        // answer was sent.
        UniqueFd connection(
            ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.valid())
            serve(connection.get());
    }
}

void PostReceiver::serve(int connection) {
    unsigned uid = 0;
    int pid = 0;
    if (!peerIsSameUser(connection, &uid, &pid)) {
        // Atomic because refused() may read it from another thread while this one counts.
        ++refused_;
        std::fprintf(stderr,
                     "Ambidex: refused a message from process %d of another user (uid %u)\n", pid,
                     uid);
        host::log::record("post-refused", {{"uid", uid}, {"pid", pid}});
        return;
    }
    Request request{};
    if (!waitReadable(connection, kRequestTimeoutMs))
        return;
    if (::recv(connection, &request, sizeof request, 0) != sizeof request ||
        request.magic != kMagic)
        return;
    // A result of 0 tells the asker that the message was not queued or the window is not ours. An
    // unknown kind gets no answer at all, which the asker sees as refused.
    Answer answer{kMagic, 0};
    if (request.kind == kPost)
        answer.result = deliver_(request.hwnd, request.msg, static_cast<MPARAM>(request.mp1),
                                 static_cast<MPARAM>(request.mp2));
    else if (request.kind == kIsWindow)
        answer.result = isWindow_(request.hwnd) ? 1 : 0;
    else
        return;
    (void)::send(connection, &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace host::instance
