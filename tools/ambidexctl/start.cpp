// start: the server started in the background, detached from the terminal.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tools/ambidexctl/command.h"
#include "tools/ambidexctl/server_link.h"

extern char** environ;

namespace ambidexctl {
namespace {

constexpr int kStartTimeoutMs = 10000;

// The ambidex beside this program (an installed or a built pair), else the one on PATH.
std::string serverProgram() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = self.parent_path() / "ambidex";
        if (::access(beside.c_str(), X_OK) == 0)
            return beside.string();
    }
    return "ambidex";
}

// Past this the log starts again, its previous part kept beside it as LOG.old: a server
// that runs for months, started again and again, fills no disk.
constexpr off_t kLogCap = 1 << 20;

// The log opened for appending, never through a link or into anything but a regular file of
// our own; -1 with the reason otherwise.
int openServerLog(const std::string& log, std::string& why) {
    struct stat st {};
    if (::lstat(log.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            why = S_ISLNK(st.st_mode)   ? "it is a symbolic link"
                  : S_ISREG(st.st_mode) ? "it belongs to another user"
                                        : "it is not a regular file";
            return -1;
        }
        if (st.st_size >= kLogCap && ::rename(log.c_str(), (log + ".old").c_str()) != 0) {
            why = std::strerror(errno);
            return -1;
        }
    }
    const int fd = ::open(
        log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

int run(const std::vector<std::string>& args);

}  // namespace

extern const Command startCommand = {
    "start",
    "",
    "start the server in the background",
    "Starts `ambidex -h` in the background, in a session of its own and with no terminal,\n"
    "its output appended to server-DESKTOP.log in the runtime directory (past 1 MiB the log\n"
    "starts again and the older part is kept as server-DESKTOP.log.old), and waits until it\n"
    "runs. When a server already runs on this desktop it says so and starts none.\n"
    "\n"
    "Exit status: 0 a server runs (started now or before), 1 it could not be started or\n"
    "ended at once (its log says why).\n",
    run,
};

namespace {

int run(const std::vector<std::string>& args) {
    if (!args.empty())
        return usageError(startCommand, "takes no arguments");
    if (!joinInstances())
        return kFailed;
    if (RunningServer server = runningServer(); server.control) {
        std::printf("ambidex is already running (pid %d)\n", server.pid);
        return kOk;
    }

    std::string log = serverLogFile();
    std::string why;
    const int logFd = openServerLog(log, why);
    if (logFd < 0) {
        std::fprintf(stderr, "ambidexctl: start: cannot write the server's log %s: %s\n",
                     log.c_str(), why.c_str());
        return kFailed;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, logFd, 1);
    posix_spawn_file_actions_adddup2(&files, logFd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    std::string program = serverProgram();
    char name[] = "ambidex";
    char option[] = "-h";
    char* argv[] = {name, option, nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(logFd);
    if (rc != 0) {
        std::fprintf(stderr, "ambidexctl: start: cannot run %s: %s\n", program.c_str(),
                     std::strerror(rc));
        return kFailed;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (;;) {
        if (RunningServer server = runningServer(); server.control) {
            std::printf("ambidex started (pid %d); its output goes to %s\n", server.pid,
                        log.c_str());
            return kOk;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "ambidexctl: start: ambidex ended at once; see %s\n", log.c_str());
            return kFailed;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "ambidexctl: start: ambidex (pid %d) did not come up; see %s\n",
                         pid, log.c_str());
            return kFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace
}  // namespace ambidexctl
