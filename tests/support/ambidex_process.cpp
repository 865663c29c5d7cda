/*
 * Starts the built programs as child processes and reports how they ended. A sandbox supplies the
 * environment and the file paths, a process object starts one child with its output sent to files
 * there, and wait() collects its status. The server is observed from outside, through the control
 * window handle it leaves in the runtime directory. The sandbox must outlive its processes' use of
 * those files.
 */
#include "tests/support/ambidex_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "host/instance/post_socket.h"
#include "host/win/window_internal.h"

extern char** environ;

namespace testing_support {
namespace {

// A file that does not exist or cannot be opened reads as an empty text, so callers need no
// separate check.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

AmbidexSandbox::AmbidexSandbox() = default;

std::vector<std::string> AmbidexSandbox::environment() const {
    std::vector<std::string> env;
    // The caller's own AMBIDEX_ variables are dropped first, so a developer's shell settings
    // cannot reach the child.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "AMBIDEX_", 8) != 0)
            env.emplace_back(*e);
    env.push_back("AMBIDEX_HOST=sim");
    env.push_back("AMBIDEX_RUNTIME_DIR=" + runtimeDir());
    env.push_back("AMBIDEX_PROFILE=" + profile());
    // A variable the test sets replaces the sandbox's own; a bare name removes it.
    for (const std::string& assignment : extra_) {
        const bool unset = assignment.find('=') == std::string::npos;
        // The name is compared together with its "=", so removing "AMBIDEX_HOST" does not also
        // remove a longer name that begins the same way.
        std::string name =
            unset ? assignment + "=" : assignment.substr(0, assignment.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
        if (!unset)
            env.push_back(assignment);
    }
    return env;
}

// The handle is the first bytes of the area file in the machine's own layout. A missing or shorter
// file counts as nothing published and gives 0.
HWND AmbidexSandbox::publishedControlWindow() const {
    std::string area = slurp(runtimeDir() + "/area-sim");
    HWND hwnd = 0;
    if (area.size() >= sizeof hwnd)
        std::memcpy(&hwnd, area.data(), sizeof hwnd);
    return hwnd;
}

bool AmbidexSandbox::windowAlive(HWND hwnd) const {
    if (hwnd == 0)
        return false;
    std::string socket = host::instance::socketFile(runtimeDir(), host::windowTag(hwnd));
    return host::instance::windowAliveAtSocket(socket, hwnd);
}

// A published handle is not enough, as its window must also be alive. With a timeout of 0 the loop
// is not entered and the result is 0.
HWND AmbidexSandbox::waitForServer(int timeoutMs) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        HWND hwnd = publishedControlWindow();
        if (windowAlive(hwnd))
            return hwnd;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

std::string AmbidexSandbox::profileText() const {
    return slurp(profile());
}

void AmbidexSandbox::setProfileText(const std::string& text) const {
    std::ofstream(profile(), std::ios::binary) << text;
}

AmbidexProcess::AmbidexProcess(const AmbidexSandbox& sandbox, std::vector<std::string> arguments,
                               std::string program) {
    // The counter gives each run its own output files, so a second process in the same sandbox
    // does not overwrite the first one's.
    int run = sandbox.runs_++;
    outFile_ = sandbox.file("out-" + std::to_string(run));
    errFile_ = sandbox.file("err-" + std::to_string(run));

    // The pointer arrays built below point into env, binary and arguments, so these strings must
    // stay unchanged until posix_spawn has returned.
    std::vector<std::string> env = sandbox.environment();
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = std::move(program);
    std::vector<char*> argv{binary.data()};
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // posix_spawn returns its error number instead of setting errno, and it does not search PATH.
    // The pid is set to -1 on failure, which makes the other methods treat the process as never
    // started.
    int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << binary << ": " << std::strerror(rc);
        pid_ = -1;
    }
}

AmbidexProcess::~AmbidexProcess() {
    // Once the status has been collected the system may give the pid to another process, so no
    // signal is sent after that. The wait after the kill collects the child so that it does not
    // stay a zombie.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        wait(5000);
    }
}

// This may itself collect the exit status. It is kept in status_, so a later wait() still returns
// it.
bool AmbidexProcess::running() {
    return pid_ > 0 && !wait(0);
}

std::optional<int> AmbidexProcess::wait(int timeoutMs) {
    if (status_ || pid_ <= 0)
        return status_;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A child ended by signal 9 gives 137, as a shell would report it.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // The time is checked after waitpid, so a timeout of 0 still looks once.
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void AmbidexProcess::signal(int sig) {
    if (pid_ > 0 && !status_)
        ::kill(pid_, sig);
}

std::string AmbidexProcess::out() const {
    return slurp(outFile_);
}

std::string AmbidexProcess::err() const {
    return slurp(errFile_);
}

namespace {

Finished runToTheEnd(const AmbidexSandbox& sandbox, std::vector<std::string> arguments,
                     std::string program, int timeoutMs) {
    AmbidexProcess process(sandbox, std::move(arguments), program);
    Finished finished;
    std::optional<int> status = process.wait(timeoutMs);
    // On a timeout the status stays -1 and both outputs stay empty, and the process object kills
    // the child as it goes out of scope.
    if (!status) {
        ADD_FAILURE() << program << " did not end within " << timeoutMs << " ms";
        return finished;
    }
    finished.status = *status;
    finished.out = process.out();
    finished.err = process.err();
    return finished;
}

}  // namespace

Finished runAmbidex(const AmbidexSandbox& sandbox, std::vector<std::string> arguments,
                    int timeoutMs) {
    return runToTheEnd(sandbox, std::move(arguments), AMBIDEX_BINARY, timeoutMs);
}

Finished runAmbidexctl(const AmbidexSandbox& sandbox, std::vector<std::string> arguments,
                       int timeoutMs) {
    return runToTheEnd(sandbox, std::move(arguments), AMBIDEXCTL_BINARY, timeoutMs);
}

}  // namespace testing_support
