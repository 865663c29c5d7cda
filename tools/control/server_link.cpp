#include "tools/control/server_link.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = self.parent_path() / "ambidex";
        if (::access(beside.c_str(), X_OK) == 0)
            return beside.string();
    }
    return "ambidex";
}

}  // namespace

bool joinInstances(std::string& error) {
    return host::instance::start(error);
}

RunningServer runningServer() {
    HWND control = sharedWord(sharedInstanceData().serverControlWindow).load();
    if (control == 0 || !WinIsWindow(0, control))
        return {};
    return {control, host::instance::windowProcessId(control)};
}

bool stopServer(const RunningServer& server, int timeoutMs) {
    WinPostMsg(server.control, UM_SERVER_QUIT, 0, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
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
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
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
    if (rc != 0)
        return {false, false, 0, 0, "cannot run " + program + ": " + std::strerror(rc)};

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (RunningServer server = runningServer(); server.control)
            return {true, false, server.pid, pid,
                    "ambidex started (pid " + std::to_string(server.pid) +
                        "); its output goes to " + log};
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return {false, false, 0, 0, "ambidex ended at once; see " + log};
        if (std::chrono::steady_clock::now() >= deadline)
            return {false, false, 0, pid,
                    "ambidex (pid " + std::to_string(pid) + ") did not come up; see " + log};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace control
