// ambidex-wheel: the virtual wheel service. Started by systemd on the first connection to its
// socket (or listening on --socket PATH itself), it alone opens /dev/uinput and gives each
// allowed connection a device with only wheel axes.
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/ambidex-wheel/wheel_service.h"

namespace {

const char* USAGE =
    "usage: ambidex-wheel [--socket PATH] [--uinput PATH] [--group NAME] [--sessions DIR]\n"
    "  Gives each allowed connection a virtual wheel. Without --socket it serves the socket\n"
    "  systemd passes it. Served: root, members of the group (ambidex), and users with an\n"
    "  active session at a local seat (logind's session records, /run/systemd/sessions).\n";

int usage() {
    std::fputs(USAGE, stderr);
    return 2;
}

// The descriptor systemd passed (LISTEN_FDS), when it was passed to this process.
int activatedSocket() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    if (!pid || !count || std::strtol(pid, nullptr, 10) != getpid() ||
        std::strtol(count, nullptr, 10) < 1)
        return -1;
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    return 3;
}

int listenOn(const std::string& path) {
    // The socket is made under a name of its own and given the real one only once it
    // listens: whoever waits for the name to appear then never finds it refusing.
    const std::string made = path + ".new";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (made.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "ambidex-wheel: the socket path %s is too long\n", path.c_str());
        return -1;
    }
    std::memcpy(address.sun_path, made.c_str(), made.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(made.c_str());
    // Anyone may connect: who is served is decided from the peer's credentials.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(made.c_str(), 0666) != 0 || listen(fd, 16) != 0 ||
        rename(made.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "ambidex-wheel: cannot listen on %s: %s\n", path.c_str(),
                     std::strerror(errno));
        unlink(made.c_str());
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath, uinputPath = "/dev/uinput", groupName = "ambidex";
    wheel_service::Policy policy;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--version") {
            std::printf("ambidex-wheel %s\n", AMBIDEX_VERSION);
            return 0;
        }
        if (a == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (i + 1 >= argc)
            return usage();
        if (a == "--socket")
            socketPath = argv[++i];
        else if (a == "--uinput")
            uinputPath = argv[++i];
        else if (a == "--group")
            groupName = argv[++i];
        else if (a == "--sessions")
            policy.sessions = argv[++i];
        else
            return usage();
    }
    signal(SIGPIPE, SIG_IGN);
    int fd = socketPath.empty() ? activatedSocket() : listenOn(socketPath);
    if (fd < 0) {
        if (socketPath.empty())
            std::fprintf(stderr, "ambidex-wheel: no socket from systemd; use --socket PATH\n");
        return 1;
    }
    if (group* g = getgrnam(groupName.c_str()))
        policy.group = g->gr_gid;
    else
        std::fprintf(stderr, "ambidex-wheel: no group %s: only users at a local seat are served\n",
                     groupName.c_str());
    return wheel_service::WheelService(fd, uinputPath, policy).run();
}
