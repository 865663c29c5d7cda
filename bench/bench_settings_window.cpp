// The settings window's start: from its process starting to its first frame on the screen,
// on a private Xvfb with a private session bus (the accessibility bus it joins started once,
// as a desktop session has it), with warm caches (one start before the timed ones). The peer
// is the bare libadwaita preferences window of bare_preferences_window.cpp, started the same
// way: the toolkit's own start, which no window of it can beat. The goal is 300 ms.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/host/x11/xvfb.h"

// Without GTK 4 the window is not built, and the figures say so.
#ifndef AMBIDEX_SETTINGS_BINARY
#define AMBIDEX_SETTINGS_BINARY ""
#define BARE_WINDOW_BINARY ""
#endif

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Starts argv with env, its standard output on a pipe; the pid, or 0.
pid_t spawnReading(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   int& out) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return 0;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args, vars;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& v : env)
        vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), vars.data());
    posix_spawn_file_actions_destroy(&files);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return 0;
    }
    out = pipeFds[0];
    return pid;
}

// One line from fd (blocking; the child's end closes it at worst).
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

class Session {
  public:
    Session() {
        std::string why;
        if (!x_.start(why)) {
            error_ = "no Xvfb: " + why;
            return;
        }
        char dir[] = "/tmp/ambidex-bench-window-XXXXXX";
        dir_ = ::mkdtemp(dir);
        std::filesystem::create_directories(dir_ + "/run");
        std::filesystem::permissions(dir_ + "/run", std::filesystem::perms::owner_all);
        int out = -1;
        bus_ = spawnReading({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                            {"PATH=" + std::string(std::getenv("PATH"))}, out);
        std::string address = bus_ ? readLine(out) : "";
        if (out >= 0)
            ::close(out);
        if (address.empty()) {
            error_ = "no session bus";
            return;
        }
        env_ = {"PATH=" + std::string(std::getenv("PATH")),
                "DISPLAY=" + x_.name(),
                "GDK_BACKEND=x11",
                "DBUS_SESSION_BUS_ADDRESS=" + address,
                "HOME=" + dir_,
                "XDG_RUNTIME_DIR=" + dir_ + "/run",
                "AMBIDEX_RUNTIME_DIR=" + dir_ + "/run",
                "AMBIDEX_PROFILE=" + dir_ + "/profile.ini",
                "AMBIDEX_HOST=sim",
                "AMBIDEX_INPUT_ROOT=" + dir_ + "/input",
                "AMBIDEX_SYSFS_ROOT=" + dir_ + "/sys",
                "ADW_DISABLE_PORTAL=1",
                "AMBIDEX_SETTINGS_FRAME_CLOCK=1"};
    }
    ~Session() {
        if (bus_) {
            ::kill(bus_, SIGTERM);
            ::waitpid(bus_, nullptr, 0);
        }
        x_.stop();
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    const std::string& error() const { return error_; }

    // Milliseconds from the start of program to its first frame; negative when it drew none.
    // `completeMs` is when the window had everything in it (the settings window builds what
    // its first frame does not show right after it; the peer has it all at once).
    double firstFrameMs(const std::string& program, double* completeMs = nullptr) {
        int out = -1;
        long long started = monotonicNs();
        pid_t pid = spawnReading({program}, env_, out);
        if (!pid)
            return -1;
        std::string line = readLine(out);
        if (completeMs) {
            std::string complete = readLine(out);
            *completeMs = complete.rfind("complete ", 0) == 0
                              ? (std::stoll(complete.substr(9)) - started) / 1e6
                              : -1;
        }
        ::close(out);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (line.rfind("first-frame ", 0) != 0)
            return -1;
        return (std::stoll(line.substr(12)) - started) / 1e6;
    }

  private:
    xvfb::Server x_;
    std::string dir_;
    pid_t bus_ = 0;
    std::vector<std::string> env_;
    std::string error_;
};

void firstFrame(benchmark::State& state, const std::string& program, bool complete) {
    if (program.empty()) {
        state.SkipWithError("built without the settings window");
        return;
    }
    Session session;
    if (!session.error().empty()) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    // Warms the caches and starts the accessibility bus, as a desktop session has them.
    if (session.firstFrameMs(program) < 0) {
        state.SkipWithError((program + " drew no frame").c_str());
        return;
    }
    double completeSum = 0;
    for (auto _ : state) {
        double completeMs = 0;
        double ms = session.firstFrameMs(program, complete ? &completeMs : nullptr);
        if (ms < 0 || completeMs < 0) {
            state.SkipWithError((program + " drew no frame").c_str());
            break;
        }
        completeSum += completeMs;
        state.SetIterationTime(ms / 1000);
    }
    if (complete && state.iterations() > 0)
        state.counters["complete_ms"] = completeSum / static_cast<double>(state.iterations());
}

void WindowFirstFrame_Ours(benchmark::State& state) {
    firstFrame(state, AMBIDEX_SETTINGS_BINARY, true);
}
BENCHMARK(WindowFirstFrame_Ours)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void WindowFirstFrame_Peer(benchmark::State& state) {
    firstFrame(state, BARE_WINDOW_BINARY, false);
}
BENCHMARK(WindowFirstFrame_Peer)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
