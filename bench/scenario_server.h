// The real server run by a benchmark on a desktop the benchmark started: a private profile and
// runtime directory, the scenario's second device, its output thrown away. Also what /proc
// tells of it.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class ScenarioServer {
  public:
    // `host` is the scenario host ("x11" or "wayland"), `desktopEnv` the variables that name
    // the desktop ("DISPLAY=:5"); `device` the scenario's device reports (none: it rests).
    ScenarioServer(const std::string& host, std::vector<std::string> desktopEnv, char func,
                   const std::string& device = "[]");
    ~ScenarioServer();  // asks it to stop, then kills it after 10 s
    ScenarioServer(const ScenarioServer&) = delete;
    ScenarioServer& operator=(const ScenarioServer&) = delete;

    // Whether it is still running (it ends at once on a fault).
    bool running() const;
    pid_t pid() const { return pid_; }

  private:
    pid_t run(const char* option);

    std::string dir_;
    std::vector<std::string> env_;
    pid_t pid_ = -1;
};

// A field of /proc/PID[/task/TID]/status, as a number (0 when missing).
long statusField(const std::string& path, const std::string& field);

struct ThreadSwitches {
    std::string name;
    long voluntary = 0, involuntary = 0;
};

// The context switches of every thread of a process, by thread id (threads gone are not
// counted, so the process must keep its threads while counted).
std::map<std::string, ThreadSwitches> threadSwitches(pid_t pid);

}  // namespace bench
