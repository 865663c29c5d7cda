// Which process owns another instance's window: the peer credentials of its post socket.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "host/instance.h"
#include "host/instance/post_socket.h"
#include "host/instance/unique_fd.h"
#include "host/win/window_internal.h"
#include "host/window.h"

namespace host::instance {

int windowProcessId(HWND hwnd) {
    ULONG tag = windowTag(hwnd);
    if (!started() || tag == 0 || !WinIsWindow(0, hwnd))
        return 0;
    if (tag == processTag())
        return static_cast<int>(::getpid());
    std::string path = socketFile(runtimeDir(), tag);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return 0;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid() ||
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 0;
    int pid = 0;
    // The listener reads an empty request as none and drops the connection.
    return peerIsSameUser(fd.get(), nullptr, &pid) ? pid : 0;
}

}  // namespace host::instance
