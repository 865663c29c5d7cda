// The post socket's request handling: whatever a peer of the same user sends in one packet
// (a short, long or wrong request) is answered or dropped, never a crash, and the listener
// goes on serving the next peer.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "host/instance/post_socket.h"
#include "host/win/window_internal.h"

namespace {

std::string socketPath;
host::instance::PostReceiver* receiver = nullptr;
std::string recent[4];
unsigned next = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/ambidex-fuzz-post-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    socketPath = std::string(folder) + "/post.sock";
    static const std::string made = folder;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    });
    receiver = new host::instance::PostReceiver;  // serves until the fuzzer ends
    std::string error;
    if (!receiver->start(
            socketPath,
            [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
                return host::deliverPostedMessage(hwnd, msg, mp1, mp2);
            },
            [](HWND hwnd) { return host::win::isOwnWindow(hwnd); }, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        std::abort();
    (void)::send(fd, data, size, MSG_NOSIGNAL);
    // An answer, or the connection closed: the listener must never sit on a request.
    pollfd p{fd, POLLIN, 0};
    const auto asked = std::chrono::steady_clock::now();
    int ready;
    do  // the fuzzer's own timer interrupts waits
        ready = ::poll(&p, 1, 30000);
    while (ready < 0 && errno == EINTR);
    const long waited = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - asked)
                                              .count());
    if (waited > 1000)  // the listener takes at most a second on a request it waits for
        std::fprintf(stderr, "slow answer: %ld ms\n", waited);
    if (ready != 1) {
        // The listener is stuck, maybe by an earlier request: those are what to look at.
        for (const std::string& earlier : recent) {
            std::fprintf(stderr, "earlier request:");
            for (unsigned char c : earlier)
                std::fprintf(stderr, " %02x", c);
            std::fprintf(stderr, "\n");
        }
        std::abort();
    }
    recent[next++ % std::size(recent)].assign(reinterpret_cast<const char*>(data), size);
    char answer[64];
    (void)::recv(fd, answer, sizeof answer, 0);
    ::close(fd);
    return 0;
}
