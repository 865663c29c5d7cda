// Runs the built ambidex binary as a user would, on the simulated host, in a sandbox of its
// own: a private runtime directory and profile, so that tests running at the same time never
// meet. Output goes to files in the sandbox and is read back after the process ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/types.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

class AmbidexSandbox {
  public:
    AmbidexSandbox();

    std::string runtimeDir() const { return dir_.file("run"); }
    std::string profile() const { return dir_.file("profile.ini"); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& path() const { return dir_.path(); }

    // More variables for every later process ("NAME=value"); "NAME" alone removes one.
    void addEnvironment(std::string assignment) { extra_.push_back(std::move(assignment)); }
    void clearEnvironment() { extra_.clear(); }
    std::vector<std::string> environment() const;

    // What the running instances publish, read without joining them: the server's control
    // window (0 when none was published) and whether that window is alive.
    HWND publishedControlWindow() const;
    bool windowAlive(HWND hwnd) const;
    // Waits (up to timeoutMs) until a published control window is alive; 0 on timeout.
    HWND waitForServer(int timeoutMs = 5000) const;

    std::string profileText() const;
    void setProfileText(const std::string& text) const;

  private:
    TempDir dir_;
    std::vector<std::string> extra_;
    mutable int runs_ = 0;
    friend class AmbidexProcess;
};

class AmbidexProcess {
  public:
    AmbidexProcess(const AmbidexSandbox& sandbox, std::vector<std::string> arguments,
                   std::string program = AMBIDEX_BINARY);
    ~AmbidexProcess();  // kills it if it still runs
    AmbidexProcess(const AmbidexProcess&) = delete;
    AmbidexProcess& operator=(const AmbidexProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit status once the process has ended within timeoutMs (128 + n when signal n
    // ended it); none when it still runs.
    std::optional<int> wait(int timeoutMs);
    void signal(int sig);

    std::string out() const;
    std::string err() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string outFile_;
    std::string errFile_;
};

// Runs one invocation to its end (failing the test if it takes longer than timeoutMs).
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};
Finished runAmbidex(const AmbidexSandbox& sandbox, std::vector<std::string> arguments,
                    int timeoutMs = 10000);
// The same for ambidexctl.
Finished runAmbidexctl(const AmbidexSandbox& sandbox, std::vector<std::string> arguments,
                       int timeoutMs = 15000);

// Milliseconds of real time since start, for the waits the process tests measure.
inline long msSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
}

}  // namespace testing_support
