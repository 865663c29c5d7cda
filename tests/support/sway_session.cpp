/*
 * Runs a headless sway in a temporary directory and drives it from a test. start() makes the
 * directory and configuration, forks sway and polls until its sockets appear and its IPC answers;
 * the socket paths found there then serve ipc() and the environment of spawned clients. Window
 * lookups and commands go through one IPC connection that is kept open between calls, while
 * pictures come from running grim. stop(), which the destructor also calls, ends the processes
 * before it removes the directory that holds their sockets and logs.
 */
#include "tests/support/sway_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace sway {
namespace {

namespace fs = std::filesystem;

// The user the sessions run as when the tests run as root.
constexpr char kUser[] = "ambidex-wltest";

// Makes the session user if there is none. useradd fails while another process holds the
// password file's lock, so it is tried again for a while.
bool ensureUser(uid_t& uid, gid_t& gid, std::string& why) {
    // Each round looks the user up first, so an existing account is used without running useradd.
    // Failed rounds pause 100 ms, about five seconds in all.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (passwd* p = getpwnam(kUser)) {
            uid = p->pw_uid;
            gid = p->pw_gid;
            return true;
        }
        const std::string command =
            std::string("useradd -M -r -U -s /usr/sbin/nologin ") + kUser + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    why = std::string("cannot make the user ") + kUser + " for the compositor";
    return false;
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Ends a process it started: politely, then for sure.
void finish(pid_t pid) {
    // kill() with 0 would signal the test's own process group and with -1 nearly every process, so
    // a process that never started must not get past this test.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // About two seconds to exit by itself; waitpid() also reaps the child, so no zombie stays
    // behind.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        sleepMs(10);
    }
    kill(pid, SIGKILL);
    // This wait needs no bound, since SIGKILL cannot be caught or ignored.
    waitpid(pid, nullptr, 0);
}

}  // namespace

bool waitFor(const std::function<bool()>& condition, int boundMs) {
    // The condition is tried before the clock is read, so it runs at least once even with a bound
    // of 0. The clock is read only between tries, so a slow condition can overrun the bound.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        sleepMs(10);
    }
    return true;
}

bool installed(const std::string& program) {
    // `command` is built into the shell, hence system(). The name goes in unquoted and must be a
    // single plain word.
    const std::string command = "command -v " + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

Session::~Session() {
    stop();
}

std::vector<std::string> Session::environment(const std::vector<std::string>& extra) const {
    // The list is built from nothing instead of from the test's own environment, so a desktop's
    // DISPLAY or WAYLAND_DISPLAY does not reach the session. The headless backend and the pixman
    // renderer need neither a screen nor a GPU.
    std::vector<std::string> env = {
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        "HOME=" + runtime_ + "/home",
        "XDG_RUNTIME_DIR=" + runtime_,
        "LANG=C.UTF-8",
        "WLR_BACKENDS=headless",
        "WLR_LIBINPUT_NO_DEVICES=1",
        "WLR_RENDERER=pixman",
        "NO_AT_BRIDGE=1",
    };
    if (!socketName_.empty())
        env.push_back("WAYLAND_DISPLAY=" + socketName_);
    if (!ipc_.empty())
        env.push_back("SWAYSOCK=" + ipc_);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

namespace {

// Forks a child that drops to the user and runs argv with env; output to logPath.
pid_t launch(const std::vector<std::string>& argv, const std::vector<std::string>& env, uid_t uid,
             gid_t gid, const std::string& logPath) {
    // The pointers refer to the strings in argv and env, which must live until the exec. Both
    // arrays are filled before the fork because allocating in the child can deadlock if another
    // thread held the heap's lock.
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Taken before the fork, for the child to compare with its parent later.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // A session of its own keeps the terminal's signals, such as Ctrl-C, from reaching the child
    // directly.
    setsid();
    // Appending lets several clients share one log without overwriting each other. The descriptors
    // that dup2() makes do not inherit close-on-exec, so output survives the exec.
    const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out >= 0)
        dup2(out, 1), dup2(out, 2);
    if (in >= 0)
        dup2(in, 0);
    // The order matters: after setuid() the process may no longer change its groups. Any failure
    // ends the child, so it does not go on as root.
    if (geteuid() == 0 && uid != 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(126);
    }
    // After the change of user, which clears it: the session dies with the test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl() call would send no signal; a changed parent id reveals
    // that case.
    if (getppid() != parent)
        _exit(1);
    // Returns only on failure, and 127 is the shell's status for a command that was not found.
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

}  // namespace

bool Session::start(std::string& why, const Options& options) {
    if (!installed("sway")) {
        why = "sway is not installed";
        return false;
    }
    uid_ = getuid();
    gid_ = getgid();
    if (geteuid() == 0 && !ensureUser(uid_, gid_, why))
        return false;
    char pattern[] = "/tmp/ambidex-sway-XXXXXX";
    if (!mkdtemp(pattern)) {
        why = "cannot make a runtime directory";
        return false;
    }
    // From here stop() removes the directory, also when a later step of start() fails.
    runtime_ = pattern;
    fs::create_directories(runtime_ + "/home");
    // The directory was made by the test's user, but the compositor's user must own it to create
    // its sockets there.
    if (chown(runtime_.c_str(), uid_, gid_) != 0 || chmod(runtime_.c_str(), 0700) != 0 ||
        chown((runtime_ + "/home").c_str(), uid_, gid_) != 0) {
        why = "cannot give the runtime directory to the compositor's user";
        return false;
    }
    const std::string config = runtime_ + "/sway.conf";
    {
        std::ofstream out(config);
        out << "output HEADLESS-1 resolution " << options.width << "x" << options.height
            << " position 0 0\n"
            << "default_border none\ndefault_floating_border none\n"
            << "focus_follows_mouse no\n"
            << "xwayland " << (options.xwayland ? "enable" : "disable") << "\n"
            << options.extraConfig << "\n";
    }
    chown(config.c_str(), uid_, gid_);
    sway_ = launch({"sway", "-c", config}, environment({}), uid_, gid_, runtime_ + "/sway.log");
    // Its sockets are the ones that appear in its own directory.
    const bool up = waitFor(
        [&] {
            // An early exit ends the wait at once instead of after ten seconds. The process is
            // reaped here, so sway_ becomes 0 to keep finish() from signalling an id that may be
            // reused; the test after the wait treats 0 as failure.
            if (waitpid(sway_, nullptr, WNOHANG) == sway_) {
                sway_ = 0;
                return true;
            }
            // A display such as wayland-1 comes with a wayland-1.lock file, which must not be
            // taken for the socket.
            for (const auto& e : fs::directory_iterator(runtime_)) {
                const std::string name = e.path().filename();
                if (name.starts_with("sway-ipc.") && name.ends_with(".sock"))
                    ipc_ = e.path();
                else if (name.starts_with("wayland-") && !name.ends_with(".lock"))
                    socketName_ = name, socket_ = e.path();
            }
            // A socket file can exist before sway serves it, so a real reply is required too.
            return !ipc_.empty() && !socketName_.empty() && ipc(7).has_value();
        },
        10000);
    if (!up || sway_ == 0) {
        std::ifstream log(runtime_ + "/sway.log");
        std::stringstream text;
        text << log.rdbuf();
        why = "sway did not come up: " + text.str().substr(0, 400);
        return false;
    }
    return true;
}

void Session::stop() {
    // Clients go before the compositor they are connected to. Every field tested here is reset, so
    // a second call, such as the destructor's after an explicit stop(), finds nothing to do.
    for (pid_t pid : clients_)
        finish(pid);
    clients_.clear();
    if (ipcFd_ >= 0)
        close(ipcFd_);
    ipcFd_ = -1;
    finish(sway_);
    sway_ = 0;
    if (!runtime_.empty()) {
        std::error_code ignored;
        // The overload with an error code reports a failed removal without throwing, which matters
        // because the destructor comes through here.
        fs::remove_all(runtime_, ignored);
    }
    runtime_.clear();
}

void Session::killCompositor() {
    finish(sway_);
    sway_ = 0;
}

std::string Session::xDisplay() {
    const std::string file = runtime_ + "/xdisplay";
    // Without this an answer left by an earlier call could be read as the new one.
    unlink(file.c_str());
    command("exec echo $DISPLAY > " + file);
    std::string display;
    waitFor(
        [&] {
            // The shell creates the file before echo writes to it, so an empty file or line means
            // try again. If the line stays empty, the result is an empty string after five
            // seconds.
            std::ifstream in(file);
            return std::getline(in, display) && !display.empty();
        },
        5000);
    return display;
}

pid_t Session::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const pid_t pid = launch(argv, environment(env), uid_, gid_, runtime_ + "/clients.log");
    // Remembered so that stop() ends whatever is still running; end() takes the id out again once
    // the process is reaped.
    clients_.push_back(pid);
    return pid;
}

void Session::end(pid_t pid) {
    finish(pid);
    std::erase(clients_, pid);
}

std::optional<nlohmann::json> Session::ipc(std::uint32_t type, const std::string& payload) {
    // Connects on first use and after a failed exchange, which leaves ipcFd_ at -1.
    if (ipcFd_ < 0) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", ipc_.c_str());
        ipcFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(ipcFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(ipcFd_);
            ipcFd_ = -1;
            return std::nullopt;
        }
    }
    // A message is the six magic bytes, the payload's length and the type as 32-bit numbers in the
    // machine's byte order, then the payload: 3 bytes of payload make 6 + 8 + 3 = 17.
    std::string message = "i3-ipc";
    const std::uint32_t head[2] = {static_cast<std::uint32_t>(payload.size()), type};
    message.append(reinterpret_cast<const char*>(head), sizeof head);
    message += payload;
    // A stream socket may move fewer bytes than asked, so this repeats until all are through. The
    // five seconds apply to each wait, not to the whole transfer. MSG_NOSIGNAL turns a vanished
    // compositor into an error instead of a SIGPIPE that would end the test.
    auto io = [&](char* data, size_t size, bool out) {
        size_t done = 0;
        while (done < size) {
            pollfd p{ipcFd_, static_cast<short>(out ? POLLOUT : POLLIN), 0};
            if (poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t n = out ? send(ipcFd_, data + done, size - done, MSG_NOSIGNAL)
                                  : recv(ipcFd_, data + done, size - done, 0);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    };
    // The reply's header has the same layout, 6 + 4 + 4 bytes, so the body's length is at offset
    // 6.
    char reply[14];
    std::uint32_t size = 0;
    std::string body;
    if (io(message.data(), message.size(), true) && io(reply, sizeof reply, false)) {
        std::memcpy(&size, reply + 6, 4);
        body.resize(size);
        if (io(body.data(), size, false)) {
            auto json = nlohmann::json::parse(body, nullptr, false);
            if (!json.is_discarded())
                return json;
        }
    }
    // After a timeout the reply may still arrive and would be read as the answer to the next
    // request, so the connection is dropped.
    close(ipcFd_);
    ipcFd_ = -1;
    return std::nullopt;
}

bool Session::command(const std::string& text) {
    // The reply holds one result for each command in the text, and a single failure makes the
    // whole call false.
    auto reply = ipc(0, text);
    if (!reply || !reply->is_array())
        return false;
    for (const auto& part : *reply)
        if (!part.value("success", false))
            return false;
    return true;
}

std::optional<Session::View> Session::view(const std::string& appId) {
    auto tree = ipc(4);
    if (!tree)
        return std::nullopt;
    std::optional<View> found;
    // Searches depth first and stops at the first match. `floating` is handed down, so a view
    // nested inside a floating container counts as floating too.
    std::function<void(const nlohmann::json&, bool)> walk = [&](const nlohmann::json& n,
                                                                bool floating) {
        if (found)
            return;
        // Only views carry a pid; outputs, workspaces and plain containers do not. Wayland clients
        // are known by app_id, while X clients have none and are known by their window class.
        const bool isView = n.contains("pid") && !n["pid"].is_null();
        std::string id;
        if (n.contains("app_id") && n["app_id"].is_string())
            id = n["app_id"];
        else if (n.contains("window_properties"))
            id = n["window_properties"].value("class", "");
        if (isView && id == appId && n.value("visible", true)) {
            const auto& r = n["rect"];
            found = View{n["id"].get<std::uint64_t>(),
                         {r["x"], r["y"], r["width"], r["height"]},
                         n.value("focused", false),
                         floating};
            return;
        }
        for (const auto& c : n.value("nodes", nlohmann::json::array()))
            walk(c, floating);
        for (const auto& c : n.value("floating_nodes", nlohmann::json::array()))
            walk(c, true);
    };
    walk(*tree, false);
    return found;
}

std::optional<Session::View> Session::waitForView(const std::string& appId, int boundMs) {
    std::optional<View> v;
    // A view can be in the tree before it has a size, hence the width test. After a timeout the
    // result is whatever the last look found.
    waitFor([&] { return (v = view(appId)).has_value() && v->rect.cx > 0; }, boundMs);
    return v;
}

std::vector<std::uint32_t> Session::grab(const Rect& r) {
    const std::string file = runtime_ + "/grab.ppm";
    // If grim fails, no older picture is left to be read in its place.
    unlink(file.c_str());
    // Rect{10, 20, 300, 200} becomes "10,20 300x200".
    const std::string geometry = std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                                 std::to_string(r.cx) + "x" + std::to_string(r.cy);
    const pid_t pid = launch({"grim", "-t", "ppm", "-g", geometry, file}, environment({}), uid_,
                             gid_, runtime_ + "/grim.log");
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Exactly one whitespace byte separates the header from the pixels; skipping more could
    // swallow pixel bytes that look like blanks.
    in.get();
    std::vector<std::uint32_t> out;
    // An empty result means there is no picture of the requested size.
    if (magic != "P6" || w != r.cx || h != r.cy)
        return out;
    out.resize(static_cast<size_t>(w) * h);
    std::vector<unsigned char> rgb(out.size() * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    // The bytes 12 34 56 (hex) become 0x00123456.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) |
                 rgb[3 * i + 2];
    return out;
}

std::vector<std::uint32_t> Session::settled(const Rect& r) {
    std::vector<std::uint32_t> last = grab(r);
    // Counts equal comparisons in a row, so four identical pictures are needed and any change
    // starts again from 0. If the picture is still changing after ten seconds, the latest one is
    // returned.
    int same = 0;
    waitFor(
        [&] {
            auto now = grab(r);
            same = now == last ? same + 1 : 0;
            last = std::move(now);
            return same >= 3;
        },
        10000);
    return last;
}

}  // namespace sway
