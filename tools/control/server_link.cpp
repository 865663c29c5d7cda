/*
 * Finds, starts and stops the server by way of a window handle kept in shared data. startServer
 * looks for a running server, opens the log, spawns the program and then polls runningServer until
 * the handle appears, the child ends or time runs out. stopServer posts a quit message and polls
 * until the window is gone.
 */
#include "tools/control/server_link.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/instance.h"
#include "host/kernel.h"
#include "host/window.h"
#include "startup/settings/shared_instance_data.h"
#include "toolkit/messages.h"

extern char** environ;

namespace control {
namespace {

// The ambidex beside this program (an installed or a built pair), else the one on PATH.
std::string serverProgram() {
    std::error_code ec;
    // For a program at /opt/x/bin/ambidexctl this leads to /opt/x/bin/ambidex, which is taken only
    // if it may be executed.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = self.parent_path() / "ambidex";
        if (::access(beside.c_str(), X_OK) == 0)
            return beside.string();
    }
    // Without a slash in the name, posix_spawnp searches PATH for it.
    return "ambidex";
}

// Past this the log starts again, its previous part kept beside it as LOG.old: a server
// that runs for months, started again and again, fills no disk.
constexpr off_t kLogCap = 1 << 20;

// The log opened for appending, never through a link or into anything but a regular file of
// our own; -1 with the reason otherwise.
int openServerLog(const std::string& log, std::string& why) {
    struct stat st {};
    // When lstat fails, usually because there is no log yet, the open below creates the file or
    // supplies the error.
    if (::lstat(log.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            why = S_ISLNK(st.st_mode)   ? "it is a symbolic link"
                  : S_ISREG(st.st_mode) ? "it belongs to another user"
                                        : "it is not a regular file";
            return -1;
        }
        // The size is tested only here, at a start, so a running server can write past the
        // 1,048,576 bytes. The rename replaces an earlier .old file, which keeps the parts at two.
        if (st.st_size >= kLogCap && ::rename(log.c_str(), (log + ".old").c_str()) != 0) {
            why = std::strerror(errno);
            return -1;
        }
    }
    // O_NOFOLLOW refuses a link that appeared after the lstat, and O_NONBLOCK keeps the open from
    // hanging on a FIFO that has no reader.
    const int fd = ::open(
        log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return -1;
    }
    // The path may have changed since the lstat, so the type is checked again on the descriptor
    // itself.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool joinInstances(std::string& error) {
    return host::instance::start(error);
}

RunningServer runningServer() {
    HWND control = sharedWord(sharedInstanceData().serverControlWindow).load();
    // The published handle can outlive its window, so a nonzero value alone does not prove that a
    // server runs.
    if (control == 0 || !WinIsWindow(0, control))
        return {};
    return {control, host::instance::windowProcessId(control)};
}

bool stopServer(const RunningServer& server, int timeoutMs) {
    WinPostMsg(server.control, UM_SERVER_QUIT, 0, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The window is tested before the clock, so a server already gone counts as stopped even with
    // a timeout of 0.
    while (WinIsWindow(0, server.control)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        DosSleep(50);
    }
    return true;
}

std::string serverLogFile() {
    return host::instance::runtimeDir() + "/server-" + host::instance::desktopName() + ".log";
}

StartResult startServer(int timeoutMs) {
    if (RunningServer server = runningServer(); server.control)
        return {true, true, server.pid, 0,
                "ambidex is already running (pid " + std::to_string(server.pid) + ")"};

    std::string log = serverLogFile();
    std::string why;
    // Opened here rather than in the child, so that a failure comes back with its reason before
    // anything is spawned.
    const int logFd = openServerLog(log, why);
    if (logFd < 0)
        return {false, false, 0, 0, "cannot write the server's log " + log + ": " + why};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // The copies on 1 and 2 stay open across exec, while logFd itself is close-on-exec and
    // vanishes from the child.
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
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0)
        return {false, false, 0, 0, "cannot run " + program + ": " + std::strerror(rc)};

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The first pid belongs to the window's owner, the second to the child spawned here; the
        // caller gets both.
        if (RunningServer server = runningServer(); server.control)
            return {true, false, server.pid, pid,
                    "ambidex started (pid " + std::to_string(server.pid) +
                        "); its output goes to " + log};
        int status = 0;
        // WNOHANG returns 0 while the child lives. A return of pid means it has been reaped here,
        // so `spawned` is reported as 0.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return {false, false, 0, 0, "ambidex ended at once; see " + log};
        // The child is left running on a timeout; its pid goes back in `spawned` so that the
        // caller can still reap it.
        if (std::chrono::steady_clock::now() >= deadline)
            return {false, false, 0, pid,
                    "ambidex (pid " + std::to_string(pid) + ") did not come up; see " + log};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace control
