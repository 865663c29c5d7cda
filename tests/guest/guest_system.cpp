/*
 * Changes the guest through command-line tools and forks children that run under another user's
 * ids. The udev and account helpers wait for their shell command but drop its exit status; the
 * account helpers look the name up again to learn the result. runAs waits for its child and
 * collects its standard error, while spawnAs returns the pid at once and leaves the waiting to the
 * caller.
 */
#include "tests/guest/guest_system.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace guest {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The clock is read only after done() has failed, so even a limit of 0 ms gets one try.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

namespace {
int shell(const std::string& command) {
    return std::system(command.c_str());
}
}  // namespace

UdevRule::UdevRule(std::string file, const std::string& text)
    : path_("/run/udev/rules.d/" + std::move(file)) {
    std::filesystem::create_directories("/run/udev/rules.d");
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the reload.
    std::ofstream(path_) << text;
    shell("udevadm control --reload");
}

UdevRule::~UdevRule() {
    std::filesystem::remove(path_);
    shell("udevadm control --reload");
}

void udevSettle() {
    shell("udevadm settle -t 10");
}

void udevRetrigger(const std::string& sysName) {
    shell("udevadm trigger --action=change --settle /sys/class/input/" + sysName);
}

unsigned ensureGroup(const std::string& name) {
    if (group* g = getgrnam(name.c_str()))
        return g->gr_gid;
    shell("groupadd --system " + name);
    group* g = getgrnam(name.c_str());
    return g ? g->gr_gid : 0;
}

unsigned ensureUser(const std::string& name) {
    if (passwd* p = getpwnam(name.c_str()))
        return p->pw_uid;
    shell("useradd --no-create-home --shell /bin/false " + name);
    passwd* p = getpwnam(name.c_str());
    // 0 means the user still can't be found; the product test checks for it.
    return p ? p->pw_uid : 0;
}

int runAs(unsigned uid, std::vector<unsigned> groups, const std::function<int()>& body,
          std::string* errText) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    // Output still buffered at the fork would be copied into the child and printed by both.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        std::vector<gid_t> g(groups.begin(), groups.end());
        // Groups {104, 27} give primary gid 104; an empty list gives a gid equal to uid.
        gid_t primary = g.empty() ? uid : g.front();
        // The uid goes last: without root's privileges the group calls would be refused.
        if (setgroups(g.size(), g.data()) != 0 || setresgid(primary, primary, primary) != 0 ||
            setresuid(uid, uid, uid) != 0)
            _exit(126);
        int rc = body();
        std::fflush(nullptr);
        _exit(rc);
    }
    // While the parent held this end open, read() would never see end of file.
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    // Drained before waitpid, since a child blocked on a full pipe would never exit.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (errText)
        *errText = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t spawnAs(unsigned uid, const std::vector<std::string>& argv,
              const std::vector<std::string>& env, const std::string& logFile) {
    const passwd* p = getpwuid(uid);
    const gid_t gid = p ? p->pw_gid : uid;
    const std::string user = p ? p->pw_name : "";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        setsid();
        // The user's groups as a login gives them.
        if (initgroups(user.c_str(), gid) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            _exit(126);
        std::vector<char*> args, envp;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // A bare name such as xterm is searched for in this process's PATH, not the one in env.
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

}  // namespace guest
