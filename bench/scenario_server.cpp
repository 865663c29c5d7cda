/*
 * Runs the server binary as a child process on files and an environment made for it alone, and
 * reads context-switch counts from /proc. The constructor fills a temporary folder, builds the
 * environment and starts the binary with -h; the destructor starts it again with -q under the same
 * environment, waits for the first child to end and then deletes the folder. An empty folder name
 * or a pid of -1 marks a failed start, and the later steps check for both.
 */
#include "bench/scenario_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace bench {

ScenarioServer::ScenarioServer(const std::string& host, std::vector<std::string> desktopEnv,
                               char func, const std::string& device)
    : env_(std::move(desktopEnv)) {
    char dir[] = "/tmp/ambidex-bench-XXXXXX";
    if (!::mkdtemp(dir))
        return;
    dir_ = dir;
    ::mkdir((dir_ + "/run").c_str(), 0700);
    std::ofstream(dir_ + "/scenario.json") << R"({"clock_scale": 1, "device": )" << device << "}";
    std::ofstream(dir_ + "/profile.ini")
        << "[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=" << func << "\n";
    env_.insert(env_.end(), {"AMBIDEX_HOST=" + host + ":" + dir_ + "/scenario.json",
                             "AMBIDEX_RUNTIME_DIR=" + dir_ + "/run",
                             "AMBIDEX_PROFILE=" + dir_ + "/profile.ini"});
    // The benchmark's own desktop, never the one it was started from.
    for (char** e = environ; *e; ++e) {
        const std::string v(*e);
        // Inherited copies of these names are dropped so they cannot compete with the entries
        // already in env_: an inherited DISPLAY=:0 is skipped while a DISPLAY=:5 from desktopEnv
        // stays.
        if (v.rfind("AMBIDEX_", 0) != 0 && v.rfind("DISPLAY=", 0) != 0 &&
            v.rfind("WAYLAND_DISPLAY=", 0) != 0 && v.rfind("SWAYSOCK=", 0) != 0)
            env_.push_back(v);
    }
    pid_ = run("-h");
}

ScenarioServer::~ScenarioServer() {
    if (pid_ > 0) {
        const pid_t stopper = run("-q");
        if (stopper > 0)
            waitpid(stopper, nullptr, 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // waitpid gives 0 only while the child still runs. If running() has already reaped it the
        // result is -1, which ends the loop too, so the kill below never goes to a pid that was
        // given up.
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!dir_.empty())
        std::filesystem::remove_all(dir_);
}

bool ScenarioServer::running() const {
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

pid_t ScenarioServer::run(const char* option) {
    if (dir_.empty())
        return -1;
    std::vector<char*> argv{const_cast<char*>(AMBIDEX_BINARY), const_cast<char*>(option), nullptr};
    std::vector<char*> envp;
    // envp borrows the strings' own buffers, so env_ must not change until posix_spawn has
    // returned.
    for (auto& e : env_)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, AMBIDEX_BINARY, &files, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

long statusField(const std::string& path, const std::string& field) {
    std::ifstream in(path);
    // Matching at the line's start, colon included, keeps voluntary_ctxt_switches from picking up
    // the nonvoluntary_ctxt_switches line; strtol skips the blanks before the number.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return 0;
}

std::map<std::string, ThreadSwitches> threadSwitches(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::map<std::string, ThreadSwitches> all;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string task = tasks + "/" + e->d_name;
            // The entry is made before the files are read, so a thread that ends in between stays
            // in the map with an empty name and zero counts.
            ThreadSwitches& t = all[e->d_name];
            std::ifstream(task + "/comm") >> t.name;
            t.voluntary = statusField(task + "/status", "voluntary_ctxt_switches");
            t.involuntary = statusField(task + "/status", "nonvoluntary_ctxt_switches");
        }
        closedir(dir);
    }
    return all;
}

}  // namespace bench
