// What the X11 desktop costs the X server and the machine on its hot path:
//  - WheelClickRoundTrips: round trips per wheel click through the desktop (the scroll
//    window's lookup, its scroll-bar search and the post), no event log written. A round trip
//    is a wait for an answer that needed the one before: tests/host/x11/round_trips.cpp puts
//    its own libxcb entry points in front of libxcb's (libX11 goes through them too, XSync
//    included) and counts a wait for a request sent after the last counted wait began, so
//    nothing the desktop asks can hide and answers asked all at once cost one. Goal 1: the
//    lookup's pointer query, which the post reuses. The requests sent (the connection's
//    sequence number) and the same figures with the event log written (the record asks the
//    title) are kept for reading, beside it. The Openbox rows are the same under openbox,
//    the wheel client an ordinary window in one of its frames.
//  - ResidentSizeLargeScreen: the resident size of the running server, on the X11 desktop of
//    a private Xvfb at 7680 x 4320, beside the same server at 1024 x 768, each with its lens
//    moved across the screen for half a second first (so the screen has been read): nothing
//    the server keeps should grow with the screen.
//  - FirstClick5000Windows: the first scroll click of a desktop just opened on a display with
//    5,000 mapped top-level windows, from the motion message to the wheel press at the X
//    client. Goal 100 ms. FirstClickFromStart5000Windows: the same from the desktop's start,
//    the display's opening and the reading of the window tree included; its Openbox row
//    among 5,000 clients openbox frames. Goal 100 ms.
//  - RestingServerWakeupsX11: wake-ups a second of the resting server on the X11 desktop,
//    every thread of it (the X service thread included), counted by the kernel (voluntary
//    context switches) over three seconds once it has settled. Goal 2, the polling loop's own.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "actions/scroll_window.h"
#include "bench/quiet_stdout.h"
#include "bench/scenario_server.h"
#include "host/event_log.h"
#include "host/host_config.h"
#include "host/window.h"
#include "host/x11/x11_desktop.h"
#include "host/x11/x11_desktop_impl.h"
#include "startup/settings/server_settings.h"
#include "tests/host/x11/round_trips.h"
#include "tests/host/x11/xvfb.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The desktop's connections: the displays opened by the thread opening the desktop while it
// does. Their round trips are counted by tests/host/x11/round_trips.cpp.
thread_local bool capturing = false;
std::mutex watchedLock;
std::vector<Display*> watched;

// Requests sent so far on the watched connections.
long requestsSent() {
    std::lock_guard guard(watchedLock);
    long n = 0;
    for (Display* d : watched)
        n += static_cast<long>(XNextRequest(d)) - 1;
    return n;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The program's own definition comes before libX11's: it passes the call on and watches the
// connections the desktop opens.
extern "C" Display* XOpenDisplay(const char* name) {
    static auto real = next<Display* (*)(const char*)>("XOpenDisplay");
    Display* d = real(name);
    if (d && capturing) {
        std::lock_guard guard(watchedLock);
        watched.push_back(d);
        round_trips::watch(XGetXCBConnection(d));
    }
    return d;
}

// A watched connection the desktop closes (its drawing connection, when the desktop stops)
// leaves the list first, so nothing reads it once it is freed.
extern "C" int XCloseDisplay(Display* d) {
    static auto real = next<int (*)(Display*)>("XCloseDisplay");
    {
        std::lock_guard guard(watchedLock);
        auto it = std::find(watched.begin(), watched.end(), d);
        if (it != watched.end()) {
            round_trips::unwatch(XGetXCBConnection(d));
            watched.erase(it);
        }
    }
    return real(d);
}

namespace {

// A desktop of ours on `display`, installed as the host's, its connections watched.
host::x11::X11Desktop* openWatchedDesktop(const std::string& display, std::string& error) {
    host::HostConfig config;
    config.simulated = false;
    config.x11 = true;
    config.display = display;
    host::setHostConfig(config);
    {
        std::lock_guard guard(watchedLock);
        for (Display* d : watched)
            round_trips::unwatch(XGetXCBConnection(d));
        watched.clear();
    }
    capturing = true;
    auto* desktop = static_cast<host::x11::X11Desktop*>(host::x11::openDesktop(display, error));
    capturing = false;
    if (desktop)
        host::installDesktop(std::unique_ptr<host::Desktop>(desktop));
    return desktop;
}

// An ordinary top-level window, mapped, at a place of the user's own (a manager does not
// place it), its events selected.
Window managedWindow(Display* d, int x, int y, int cx, int cy, long events) {
    XSetWindowAttributes a{};
    a.background_pixel = 0x445566;
    a.event_mask = events | StructureNotifyMask;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, cx, cy, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x, hints.y = y, hints.width = cx, hints.height = cy;
    XSetWMNormalHints(d, w, &hints);
    XMapRaised(d, w);
    XSync(d, False);
    return w;
}

// The length of a window list on the root (_NET_CLIENT_LIST, ...), 0 when unset.
unsigned long rootListLength(Display* d, const char* property) {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, property, False), 0, 1 << 16, False,
                       AnyPropertyType, &type, &format, &n, &after, &data);
    if (data)
        XFree(data);
    return n;
}

// The front-most client of the manager's stacking list, 0 when it has none.
Window topOfStacking(Display* d) {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False),
                       0, 1 << 16, False, XA_WINDOW, &type, &format, &n, &after, &data);
    const Window top =
        data && n && format == 32 ? reinterpret_cast<unsigned long*>(data)[n - 1] : 0;
    if (data)
        XFree(data);
    return top;
}

// Openbox on the server, with a home of its own; false when it is not installed or did not
// come up.
bool startOpenbox(xvfb::Server& server, const std::string& home) {
    if (!xvfb::installed("openbox"))
        return false;
    server.spawn({"env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                  "XDG_CACHE_HOME=" + home + "/.cache", "XDG_DATA_HOME=" + home + "/.local",
                  "openbox"});
    // It runs once it frames a window.
    Display* d = server.display();
    const Window probe = managedWindow(d, 10, 10, 50, 50, 0);
    const bool framed = xvfb::waitFor([&] { return xvfb::topLevelOf(d, probe) != probe; }, 30000);
    XDestroyWindow(d, probe);
    XSync(d, False);
    return framed;
}

// A private home for a manager, removed when it goes.
struct ManagerHome {
    std::string path;
    ManagerHome() {
        char dir[] = "/tmp/ambidex-bench-wm-XXXXXX";
        path = ::mkdtemp(dir) ? dir : "/tmp";
    }
    ~ManagerHome() {
        if (path != "/tmp")
            std::filesystem::remove_all(path);
    }
};

// The X client that counts wheel clicks: a window on a connection of its own, the pointer
// over it. Under a manager it is an ordinary client, which the manager frames.
struct WheelClient {
    Display* d = nullptr;
    Window w = 0;
    int px = 550, py = 350;  // the pointer, root coordinates
    bool ready = true;       // false: the manager never framed and raised it
    explicit WheelClient(const std::string& name, bool managed = false) {
        d = XOpenDisplay(name.c_str());
        if (!managed) {
            w = xvfb::makeWindow(d, 400, 200, 300, 300, 0x445566, ButtonPressMask);
        } else {
            w = managedWindow(d, 400, 200, 300, 300, ButtonPressMask);
            // Framed and shown: the frame is in its place (the manager moves it after the
            // reparent).
            xvfb::waitFor(
                [&] {
                    XWindowAttributes a;
                    return xvfb::topLevelOf(d, w) != w && XGetWindowAttributes(d, w, &a) &&
                           a.map_state == IsViewable;
                },
                240000);
            // A manager may keep a new window below the focused one: asked, as a pager asks,
            // to make it the active one, it raises it; read back at the top of the stacking
            // list.
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = 2;  // from a pager
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, DefaultRootWindow(d), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &e);
            XSync(d, False);
            ready = xvfb::waitFor([&] { return topOfStacking(d) == w; }, 240000);
            int cx = 0, cy = 0;
            xvfb::rootRect(d, w, px, py, cx, cy);
            px += cx / 2, py += cy / 2;
        }
        xvfb::movePointer(d, px, py);
    }
    ~WheelClient() { XCloseDisplay(d); }
    // Whether a wheel press arrives before `until`.
    bool clickBefore(Clock::time_point until) {
        for (;;) {
            XEvent e;
            while (XCheckTypedWindowEvent(d, w, ButtonPress, &e))
                if (e.xbutton.button >= 4)
                    return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()) + 1);
        }
    }
    bool nextClick() {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end) {
            XEvent e;
            while (XCheckTypedWindowEvent(d, w, ButtonPress, &e))
                if (e.xbutton.button >= 4)
                    return true;
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 5);
        }
        return false;
    }
};

// Waits (bounded) until the desktop has the client window under the pointer in its tree.
bool clientInTree(host::x11::X11Desktop* desktop, const WheelClient& client) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    const POINTL over{client.px, xvfb::kHeight - 1 - client.py};
    while (Clock::now() < end) {
        if (desktop->foreignWindowFromPoint(over, true) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// One line click up: two reports that make one (9 and 1 scaled lines), handled by the scroll
// window at once.
void scrollOneLine(ScrollWindow& scroll) {
    scroll.postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 18), 0);
    scroll.postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 2), 0);
    LiteWindow::drainMessages();
}

// One line click up made by one report: the motion before it has brought the accumulation
// to 9 scaled lines, and this report's one line makes the click due.
void scrollLastLine(ScrollWindow& scroll) {
    ScrollWindow::scrollAccum = {0, 9};
    scroll.postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 2), 0);
    LiteWindow::drainMessages();
}

struct ClickDesktop {
    xvfb::Server server;
    ManagerHome home;
    host::x11::X11Desktop* desktop = nullptr;
    std::string error;
    bool managed = false;
    explicit ClickDesktop(bool openbox) : managed(openbox) {
        if (!server.start(error))
            return;
        if (openbox && !startOpenbox(server, home.path)) {
            error = "openbox did not start";
            return;
        }
        desktop = openWatchedDesktop(server.name(), error);
    }
};

// Kept while its rows run, one at a time (the host has one desktop): the plain one, or the
// one under openbox. The last is closed after all the rows.
ClickDesktop* openClickDesktop = nullptr;

void closeClickDesktop() {
    if (!openClickDesktop)
        return;
    if (openClickDesktop->desktop)
        openClickDesktop->desktop->stop();  // installed still, so not deleted
    openClickDesktop->server.stop();
    delete openClickDesktop;  // the desktop itself stays the host's
    openClickDesktop = nullptr;
}

ClickDesktop& clickDesktop(bool openbox = false) {
    if (!openClickDesktop || openClickDesktop->managed != openbox) {
        closeClickDesktop();
        openClickDesktop = new ClickDesktop(openbox);
    }
    return *openClickDesktop;
}

// Round trips (or, with `requests`, requests) per click, the click made by one report or by
// two, the event log written or not.
void perClick(benchmark::State& state, bool requests, int reports, bool logged,
              bool openbox = false) {
    ClickDesktop& c = clickDesktop(openbox);
    if (!c.desktop) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    LiteWindowResources::threadInit(false);
    Settings.ScrollInv = 0;
    const std::string log = std::filesystem::temp_directory_path() / "ambidex-bench-clicks.jsonl";
    if (logged)
        host::log::writeTo(log);
    {
        WheelClient client(c.server.name(), c.managed);
        std::optional<ScrollWindow> scroll;
        scroll.emplace();
        LiteWindow::drainMessages();
        if (!client.ready) {
            state.SkipWithError("the manager never put the wheel client in front");
        } else if (!clientInTree(c.desktop, client)) {
            state.SkipWithError("the test window never reached the desktop's window tree");
        } else {
            // The first clicks also find the target.
            for (int i = 0; i < 3; ++i) {
                scrollOneLine(*scroll);
                client.clickBefore(Clock::now() + std::chrono::milliseconds(20));
            }
            long clicks = 0;
            const long replies0 = round_trips::count(), requests0 = requestsSent();
            for (auto _ : state) {
                // Clicks come at the device's pace, well apart: no pointer query is fresh
                // from the click before.
                std::this_thread::sleep_for(std::chrono::milliseconds(12));
                if (reports == 1)
                    scrollLastLine(*scroll);
                else
                    scrollOneLine(*scroll);
                if (!client.nextClick()) {
                    state.SkipWithError("no wheel click arrived");
                    break;
                }
                ++clicks;
            }
            if (clicks) {
                const double perClick =
                    static_cast<double>(requests ? requestsSent() - requests0
                                                 : round_trips::count() - replies0) /
                    static_cast<double>(clicks);
                state.counters["Value"] = perClick;
                state.SetLabel(requests ? "requests/click" : "round trips/click");
                if (!requests && !logged)
                    state.counters["Goal"] = 1;
            }
        }
        scroll.reset();
    }
    if (logged) {
        host::log::writeTo("");
        std::filesystem::remove(log);
    }
    LiteWindowResources::threadTerm();
}

void WheelClickRoundTrips_Ours(benchmark::State& state) {
    perClick(state, false, 1, false);
}
void WheelClickRoundTripsTwoReports_Ours(benchmark::State& state) {
    perClick(state, false, 2, false);
}
void WheelClickRequests(benchmark::State& state) {
    perClick(state, true, 1, false);
}
void WheelClickRequestsTwoReports(benchmark::State& state) {
    perClick(state, true, 2, false);
}
void LoggedWheelClickRoundTrips(benchmark::State& state) {
    perClick(state, false, 1, true);
}
void LoggedWheelClickRequests(benchmark::State& state) {
    perClick(state, true, 1, true);
}
void WheelClickRoundTripsOpenbox_Ours(benchmark::State& state) {
    perClick(state, false, 1, false, true);
}
void WheelClickRequestsOpenbox(benchmark::State& state) {
    perClick(state, true, 1, false, true);
}

// A private Xvfb of a given screen size, its display read from -displayfd.
class SizedXvfb {
  public:
    SizedXvfb(int width, int height) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd,          "-screen",
                                         "0",    screen,       "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addclose(&files, fds[0]);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnp(&pid_, "Xvfb", &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char ch;
        while (poll(&p, 1, 30000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    ~SizedXvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }  // empty when it did not start

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// The real server on the X11 desktop of `display` (its second device the scenario's `device`:
// none leaves it at rest), doing `func`.
bench::ScenarioServer x11Server(const std::string& display, char func,
                                const std::string& device = "[]") {
    return bench::ScenarioServer("x11", {"DISPLAY=" + display}, func, device);
}

// Voluntary context switches of every thread of a process.
long voluntarySwitches(pid_t pid, int* threads = nullptr) {
    long sum = 0;
    const auto all = bench::threadSwitches(pid);
    for (const auto& [id, t] : all)
        sum += t.voluntary;
    if (threads)
        *threads = static_cast<int>(all.size());
    return sum;
}

// Once started, the server has two seconds to settle (its first cycle, the desktop's tree).
constexpr auto kSettle = std::chrono::seconds(2);

void residentSize(benchmark::State& state, int width, int height) {
    for (auto _ : state) {
        SizedXvfb display(width, height);
        if (display.name().empty()) {
            state.SkipWithError("Xvfb did not start");
            break;
        }
        // The lens, moved across the screen for half a second, reads the screen around it.
        std::string device = "[";
        for (int i = 0; i < 25; ++i)
            device += std::string(i ? "," : "") + R"({"at": )" + std::to_string(300 + 20 * i) +
                      R"(, "dx": 6, "dy": 3})";
        device += "]";
        bench::ScenarioServer server = x11Server(display.name(), 'M', device);
        std::this_thread::sleep_for(kSettle);
        if (!server.running()) {
            state.SkipWithError("the server ended at start");
            break;
        }
        const long kb =
            bench::statusField("/proc/" + std::to_string(server.pid()) + "/status", "VmRSS");
        state.counters["Value"] = static_cast<double>(kb) / 1024.0;
        state.SetLabel("MB resident");
    }
}

void ResidentSizeLargeScreen_Ours(benchmark::State& state) {
    residentSize(state, 7680, 4320);
}
void ResidentSizeLargeScreen_Peer(benchmark::State& state) {
    residentSize(state, 1024, 768);
}

void RestingServerWakeupsX11_Ours(benchmark::State& state) {
    for (auto _ : state) {
        SizedXvfb display(1024, 768);
        if (display.name().empty()) {
            state.SkipWithError("Xvfb did not start");
            break;
        }
        bench::ScenarioServer server = x11Server(display.name(), 'S');
        std::this_thread::sleep_for(kSettle);
        int threads = 0;
        const long before = voluntarySwitches(server.pid(), &threads);
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const long after = voluntarySwitches(server.pid());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!server.running()) {
            state.SkipWithError("the server ended while resting");
            break;
        }
        state.counters["Value"] = static_cast<double>(after - before) / seconds;
        state.counters["threads"] = threads;
        state.counters["Goal"] = 2;
        state.SetLabel("wake-ups/s");
    }
}

// Top-level windows spread over the screen under the wheel client, one connection, one sync.
void mapWindows(Display* d, int count) {
    for (int i = 0; i < count; ++i) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0x203040u + static_cast<unsigned>(i);
        const Window w = XCreateWindow(d, DefaultRootWindow(d), (i * 37) % 900, (i * 53) % 700, 120,
                                       90, 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &a);
        XMapWindow(d, w);
    }
    XSync(d, False);
}

// As many ordinary clients, each framed by the manager, placed as mapWindows places them;
// true once the manager has them all in its client list (a bounded wait).
bool mapManagedWindows(Display* d, int count) {
    for (int i = 0; i < count; ++i) {
        XSetWindowAttributes a{};
        a.background_pixel = 0x203040u + static_cast<unsigned>(i);
        const int x = (i * 37) % 900, y = (i * 53) % 700;
        const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, 120, 90, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWBackPixel, &a);
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = x, hints.y = y, hints.width = 120, hints.height = 90;
        XSetWMNormalHints(d, w, &hints);
        XMapWindow(d, w);
    }
    XSync(d, False);
    return xvfb::waitFor(
        [&] { return rootListLength(d, "_NET_CLIENT_LIST") >= static_cast<unsigned long>(count); },
        240000);
}

constexpr int kManyWindows = 5000;

// The first scroll click of a desktop just opened among kManyWindows mapped top-level windows
// (framed clients under openbox), timed from the first scroll message or from the start of
// the desktop, to the press at the client under the pointer.
// A display with kManyWindows mapped top-level windows and the wheel client in front, made
// once for all the rows and repetitions that use it (under openbox the making takes minutes).
struct ManyWindows {
    xvfb::Server server;
    ManagerHome home;
    std::unique_ptr<WheelClient> client;
    std::string error;
    explicit ManyWindows(bool openbox) {
        if (!server.start(error))
            return;
        if (openbox && !startOpenbox(server, home.path)) {
            error = "openbox did not start";
            return;
        }
        if (openbox && !mapManagedWindows(server.display(), kManyWindows)) {
            error = "openbox did not frame every window";
            return;
        }
        if (!openbox)
            mapWindows(server.display(), kManyWindows);
        // Mapped last: in front, under the pointer.
        client = std::make_unique<WheelClient>(server.name(), openbox);
        if (!client->ready)
            error = "the manager never put the wheel client in front";
    }
};

ManyWindows& manyWindows(bool openbox) {
    // Ended at exit: the wheel client, the manager and the X server go with them.
    static std::unique_ptr<ManyWindows> plain, managed;
    auto& made = openbox ? managed : plain;
    if (!made)
        made = std::make_unique<ManyWindows>(openbox);
    return *made;
}

void firstClick(benchmark::State& state, bool fromStart, bool openbox) {
    QuietStdout quiet;
    ManyWindows& many = manyWindows(openbox);
    if (!many.error.empty()) {
        state.SkipWithError(many.error.c_str());
        return;
    }
    xvfb::Server& server = many.server;
    WheelClient& client = *many.client;
    std::string error;
    LiteWindowResources::threadInit(false);
    Settings.ScrollInv = 0;
    host::x11::X11Desktop* previous = nullptr;
    double startMs = 0;
    long startRoundTrips = 0;
    int linesSent = 0;
    for (auto _ : state) {
        // The desktop of the repetition before ends before the clock starts, and the X server
        // is done with it: a connection's end that selected the root's events has the server
        // walk its whole window tree (some 30 ms among openbox's frames), which is no part of
        // this desktop's start.
        if (previous) {
            previous->stop();
            delete previous;
            previous = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            XSync(server.display(), False);
        }
        const auto opening = Clock::now();
        host::x11::X11Desktop* desktop = openWatchedDesktop(server.name(), error);
        startMs = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();
        startRoundTrips = round_trips::count();
        if (!desktop) {
            state.SkipWithError(error.c_str());
            break;
        }
        previous = desktop;
        ScrollWindow::scrollAccum = {};
        std::optional<ScrollWindow> scroll;
        scroll.emplace();
        LiteWindow::drainMessages();
        // The motion of a hand that starts scrolling: a line's worth every 8 ms, timed from the
        // first (or from the desktop's start) until the first wheel press arrives.
        const auto start = fromStart ? opening : Clock::now();
        const auto firstLine = Clock::now();
        bool clicked = false;
        int lines = 0;
        while (!clicked && lines < 500) {
            scrollOneLine(*scroll);
            ++lines;
            clicked = client.clickBefore(firstLine + std::chrono::milliseconds(8) * lines);
        }
        if (!clicked) {
            state.SkipWithError("no wheel click arrived");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        linesSent = lines;
        scroll.reset();
        while (client.clickBefore(Clock::now() + std::chrono::milliseconds(50))) {
        }  // what the rest of the motion posted
    }
    if (previous)
        previous->stop();  // before its X server goes
    state.counters["start_ms"] = startMs;
    state.counters["start_round_trips"] = static_cast<double>(startRoundTrips);
    state.counters["lines_sent"] = linesSent;
    state.counters["Goal"] = 100e6;  // ns
    LiteWindowResources::threadTerm();
}

void FirstClick5000Windows_Ours(benchmark::State& state) {
    firstClick(state, false, false);
}
void FirstClickFromStart5000Windows_Ours(benchmark::State& state) {
    firstClick(state, true, false);
}
void FirstClickFromStart5000WindowsOpenbox_Ours(benchmark::State& state) {
    firstClick(state, true, true);
}

BENCHMARK(WheelClickRoundTrips_Ours)->Iterations(200);
BENCHMARK(WheelClickRoundTripsTwoReports_Ours)->Iterations(200);
BENCHMARK(WheelClickRequests)->Iterations(200);
BENCHMARK(WheelClickRequestsTwoReports)->Iterations(200);
BENCHMARK(LoggedWheelClickRoundTrips)->Iterations(200);
BENCHMARK(LoggedWheelClickRequests)->Iterations(200);
BENCHMARK(WheelClickRoundTripsOpenbox_Ours)->Iterations(200);
BENCHMARK(WheelClickRequestsOpenbox)->Iterations(200);
BENCHMARK(ResidentSizeLargeScreen_Ours)->Iterations(1);
BENCHMARK(ResidentSizeLargeScreen_Peer)->Iterations(1);
BENCHMARK(FirstClick5000Windows_Ours)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FirstClickFromStart5000Windows_Ours)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FirstClickFromStart5000WindowsOpenbox_Ours)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RestingServerWakeupsX11_Ours)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    closeClickDesktop();  // its X server and manager end with it
    benchmark::Shutdown();
    return 0;
}
