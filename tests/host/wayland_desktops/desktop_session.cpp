/*
 * Runs a private session bus, a compositor and test clients as child processes, and reads back
 * what they print. Session::start brings the bus up first, because spawn hands its address to what
 * follows through the environment, then polls until the compositor's socket, bus name, objects and
 * first roundtrip all answer. startClient needs that finished session and returns a Client that
 * owns its process and the reading end of its output pipe. Waits share a deadline through msLeft,
 * and processes are ended by group through endGroup.
 */
#include "tests/host/wayland_desktops/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/wayland/session/session_bus.h"

#include <gio/gio.h>

namespace wayland_session {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all.
int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Works on the process group that spawn creates with the child as leader, so helpers the child
// started are signalled too. Zero is refused because kill would then signal the test's own group.
void endGroup(pid_t pid) {
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {  // up to 3 s, then it is killed
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL);  // whatever it left in its group
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait without a bound only collects the exit status.
    waitpid(pid, nullptr, 0);
}

// For a child that has ended, this call also reaps it: the pid must not be signalled or waited for
// afterwards.
bool alive(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

std::string which(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (access((dir + "/" + program).c_str(), X_OK) == 0)
            return dir + "/" + program;
    // Empty means not found, and the callers turn that into their reason.
    return {};
}

// Whether every object offers its interface yet.
bool offers(host::wayland::SessionBus& bus, const std::string& service,
            const std::vector<std::pair<std::string, std::string>>& objects) {
    for (const auto& [path, interface] : objects) {
        std::string ignored;
        host::wayland::Variant xml =
            bus.call(service.c_str(), path.c_str(), "org.freedesktop.DBus.Introspectable",
                     "Introspect", nullptr, "(s)", ignored, 1000);
        const char* text = nullptr;
        if (!xml)
            return false;
        // The & borrows the string from xml, so text is valid only as long as xml is.
        g_variant_get(xml.get(), "(&s)", &text);
        // The quotes make it a whole-name match: an interface whose name merely begins the same
        // way does not count.
        if (std::string(text).find("\"" + interface + "\"") == std::string::npos)
            return false;
    }
    return true;
}

// Whether a client of the compositor gets its first roundtrip answered before the deadline:
// a compositor that has just made its socket may still be busy setting itself up.
bool answersClients(const std::string& socket, Clock::time_point deadline) {
    wl_display* d = wl_display_connect(socket.c_str());
    if (!d)
        return false;
    bool done = false;
    // The compositor answers a sync once it has handled the requests before it, so the callback
    // proves that it serves clients and not just that its socket accepts them.
    wl_callback* sync = wl_display_sync(d);
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(sync, &listener, &done);
    // Flush first, or the request could stay in the local buffer while poll waits for its answer.
    // One dispatch may deliver other events, so the loop goes on until the callback has set done.
    while (!done && wl_display_flush(d) >= 0) {
        pollfd p{wl_display_get_fd(d), POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0 || wl_display_dispatch(d) < 0)
            break;
    }
    wl_callback_destroy(sync);
    wl_display_disconnect(d);
    return done;
}

std::string selfPath() {
    return std::filesystem::canonical("/proc/self/exe").string();
}

}  // namespace

// The process is ended before the pipe is closed, so that it does not write into a pipe without a
// reader while it shuts down.
Client::~Client() {
    endGroup(pid_);
    close(out_);
}

// Looks in the buffer before it polls, so a complete line already received is returned even with a
// bound of 0. A read may end anywhere: after "ready\naxis" the line is "ready", and "axis" stays
// in buffer_ until its newline arrives.
bool Client::readLine(std::string& line, int boundMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return true;
        }
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool Client::waitLine(const std::function<bool(const std::string&)>& match, std::string& line,
                      int boundMs) {
    // One deadline for the whole wait: lines that do not match do not extend it. The matching line
    // is kept in seen_ as well.
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    while (readLine(line, msLeft(deadline))) {
        seen_.push_back(line);
        if (match(line))
            return true;
    }
    return false;
}

bool Client::waitPrefix(const std::string& prefix, std::string& line, int boundMs) {
    return waitLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, line, boundMs);
}

// Lasts the full time even when lines arrive early, unless the client's output ends.
void Client::drain(int ms) {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (readLine(line, msLeft(deadline)))
        seen_.push_back(line);
}

// Connections are closed while the compositor still runs, and the bus goes last because the
// compositor is connected to it. dir_ is destroyed only after this body, so the processes keep
// their directories while they end.
Session::~Session() {
    for (wl_display* d : displays_)
        wl_display_disconnect(d);
    for (pid_t pid : clients_)
        endGroup(pid);
    endGroup(compositorPid_);
    endGroup(busPid_);
}

// The parent gets the child's pid, or -1 when fork fails, which endGroup ignores. The child never
// returns from here.
pid_t Session::spawn(const std::vector<std::string>& argv, int outFd, const std::string& logFile) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Makes the child the leader of its own group, which endGroup relies on.
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    const int log =
        logFile.empty() ? null : open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Descriptors made by dup2 do not inherit close-on-exec, so 0, 1 and 2 survive execv although
    // the pipe was opened with O_CLOEXEC.
    dup2(null, 0);
    dup2(outFd >= 0 ? outFd : log, 1);
    dup2(log, 2);
    const std::string home = dir_.file("home");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("XDG_DATA_HOME", dir_.file("data").c_str(), 1);
    setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    if (!bus_.empty())
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
    if (!socket_.empty())
        setenv("WAYLAND_DISPLAY", socketPath().c_str(), 1);
    else
        unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("XDG_CURRENT_DESKTOP");
    setenv("NO_AT_BRIDGE", "1", 1);
    // Keeps the test's own open files and connections out of the child. outFd is spared here; the
    // pipes passed in are O_CLOEXEC, so execv closes it.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != outFd)
            close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Not exit, which would run the test process's exit handlers and flush its copied stdio
    // buffers a second time.
    _exit(127);
}

bool Session::start(Compositor which_, std::string& why) {
    const std::string program = which_ == Compositor::kwin ? "kwin_wayland" : "mutter";
    const std::string binary = which(program);
    if (binary.empty()) {
        why = program + " is not installed";
        return false;
    }
    if (!startBus(why))
        return false;
    // Counted from here, so the time the bus took does not shorten the compositor's 20 s.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    return startCompositor(which_, program, binary, deadline, why);
}

bool Session::startBus(std::string& why) {
    const std::string daemon = which("dbus-daemon");
    if (daemon.empty()) {
        why = "dbus-daemon is not installed";
        return false;
    }
    runtime_ = dir_.file("runtime");
    std::filesystem::create_directories(dir_.file("home/.config"));
    std::filesystem::create_directories(dir_.file("data/applications"));
    mkdir(runtime_.c_str(), 0700);
    // mkdir's mode is cut by the umask; this sets exactly 0700.
    chmod(runtime_.c_str(), 0700);
    // KWin offers its restricted interfaces to the executables its desktop files name.
    {
        std::ofstream desktop(dir_.file("data/applications/ambidex-test.desktop"));
        desktop << "[Desktop Entry]\nType=Application\nName=Ambidex tests\nNoDisplay=true\n"
                << "Exec=" << selfPath() << "\n"
                << "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"
                << "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
    }
    // And the package's own file, naming the server where the build put it.
    {
        std::ifstream in(std::string(AMBIDEX_SOURCE_DIR) + "/packaging/ambidex-server.desktop.in");
        std::stringstream text;
        text << in.rdbuf();
        std::string entry = text.str();
        const std::string bindir = std::filesystem::path(AMBIDEX_BINARY).parent_path().string();
        // Replaces every occurrence; 16 is the length of the placeholder with both @ signs.
        for (std::size_t at; (at = entry.find("@AMBIDEX_BINDIR@")) != std::string::npos;)
            entry.replace(at, 16, bindir);
        std::ofstream(dir_.file("data/applications/ambidex-server.desktop")) << entry;
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        why = "no pipe";
        return false;
    }
    busPid_ =
        spawn({daemon, "--session", "--nofork", "--print-address=1"}, fds[1], dir_.file("bus.log"));
    // With the parent's writing end closed, a daemon that dies gives end of file at once instead
    // of a wait until the deadline.
    close(fds[1]);
    std::string address;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0)
            break;
        char c;
        // The address ends at the newline. The daemon keeps running, so waiting for end of file
        // would not work.
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        address += c;
    }
    close(fds[0]);
    if (address.empty()) {
        why = "the private session bus did not start";
        return false;
    }
    bus_ = address;
    return true;
}

bool Session::startCompositor(Compositor which_, const std::string& program,
                              const std::string& binary, Clock::time_point deadline,
                              std::string& why) {
    std::vector<std::string> argv;
    std::string name;
    // What must answer before the session is ready: the objects a test uses come up after
    // the compositor's bus name.
    std::vector<std::pair<std::string, std::string>> objects;
    if (which_ == Compositor::kwin) {
        // Debian's kwin_wayland carries a file capability that a sandbox may refuse to run; a
        // copy has none. Its name must stay kwin_wayland: KWin's built-in platform checks it.
        std::filesystem::create_directories(dir_.file("bin"));
        const std::string copy = dir_.file("bin/kwin_wayland");
        std::filesystem::copy_file(binary, copy);
        chmod(copy.c_str(), 0755);
        socket_ = "wayland-test";
        argv = {copy,       "--virtual",
                "--width",  std::to_string(kWidth),
                "--height", std::to_string(kHeight),
                "--socket", socket_};
        name = "org.kde.KWin";
        objects = {{"/Scripting", "org.kde.kwin.Scripting"},
                   {"/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2"}};
    } else {
        socket_ = "wayland-test";
        argv = {binary,
                "--headless",
                "--wayland",
                "--no-x11",
                "--wayland-display=" + socket_,
                "--virtual-monitor",
                std::to_string(kWidth) + "x" + std::to_string(kHeight)};
        name = "org.gnome.Mutter.RemoteDesktop";
        objects = {{"/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop"}};
    }
    const std::string socket = socket_;
    socket_.clear();  // the compositor makes it; it must not find it in its environment
    compositorPid_ = spawn(argv, -1, dir_.file("compositor.log"));
    // Set again for socketPath() and for every client spawned later.
    socket_ = socket;

    host::wayland::SessionBus bus;
    std::string error;
    if (!bus.open(bus_, error)) {
        why = error;
        return false;
    }
    struct stat st;
    while (Clock::now() < deadline) {
        if (!alive(compositorPid_)) {
            // alive() has already reaped it, so the destructor must not signal this pid.
            compositorPid_ = 0;
            why = program + " ended at start: " + log();
            return false;
        }
        // Checked from left to right, so the bus is asked only once the socket exists, and the
        // objects only once the name has an owner.
        if (stat(socketPath().c_str(), &st) == 0 && !bus.ownerOf(name.c_str()).empty() &&
            offers(bus, name, objects)) {
            // Takes what is left of the same deadline; a failure here is final and not tried
            // again.
            if (answersClients(socketPath(), deadline))
                return true;
            why = program + " does not answer its clients: " + log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    why = program + " did not come up within 20 s: " + log();
    return false;
}

std::vector<std::string> Session::environment() const {
    const std::string home = dir_.file("home");
    return {"HOME=" + home,
            "XDG_CONFIG_HOME=" + home + "/.config",
            "XDG_CACHE_HOME=" + home + "/.cache",
            "XDG_STATE_HOME=" + home + "/.local/state",
            "XDG_DATA_HOME=" + dir_.file("data"),
            "XDG_RUNTIME_DIR=" + runtime_,
            "DBUS_SESSION_BUS_ADDRESS=" + bus_,
            "WAYLAND_DISPLAY=" + socketPath(),
            "DISPLAY="};
}

wl_display* Session::connect() {
    wl_display* d = wl_display_connect(socketPath().c_str());
    // The session keeps the connection and closes it in its destructor, so the caller must not
    // disconnect it.
    if (d)
        displays_.push_back(d);
    return d;
}

std::unique_ptr<Client> Session::startClient(const std::vector<std::string>& args,
                                             std::string& why) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        why = "no pipe";
        return nullptr;
    }
    std::vector<std::string> argv = {AMBIDEX_WAYLAND_TEST_CLIENT};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawn(argv, fds[1], dir_.file("client.log"));
    close(fds[1]);
    // From here the Client owns the pid and the pipe, so the early return below also stops the
    // process and closes the descriptor.
    auto client = std::make_unique<Client>(pid, fds[0]);
    std::string line;
    // The client's first output may be other lines; they and the ready line stay in seen() until
    // forget().
    if (!client->waitPrefix("ready", line, 20000)) {
        why = "the test client did not show its window";
        return nullptr;
    }
    return client;
}

std::string Session::log() const {
    std::ifstream in(dir_.file("compositor.log"));
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Only the tail, where the reason for an ending is likeliest: of 5000 bytes, those from 3000
    // on.
    return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}

}  // namespace wayland_session
