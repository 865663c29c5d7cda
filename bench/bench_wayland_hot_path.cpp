// What the Wayland desktop costs on its hot path, on a private headless sway (the wlroots
// family), beside the X11 desktop's figures of bench_x11_hot_path:
//  - WheelClickRoundTripsWayland: round trips to the compositor per wheel click through the
//    desktop (the scroll window's lookup, its scroll-bar search and the post), no event log
//    written. The clicking thread's own calls are watched: a wait is a poll for input on a
//    socket (the Wayland socket: a roundtrip, a configure or an enter waited for; sway's IPC
//    socket: a reply), a request is a send on a socket. A wait is a new round trip when a
//    request went out after the previous round trip's wait began (the click's first wait is
//    always one): two requests in flight awaited together cost one, an answer read in two
//    pieces costs one, a question asked once the first answer came costs another. The waits
//    and the IPC requests are shown beside it. Goal 1.
//    Clicks come at the device's pace, 12 ms apart; the cursor was put where it is by the
//    desktop itself. The cursor-position overlays shown meanwhile (each costs the window
//    under the cursor a leave and an enter) are counted by the client, beside it.
//  - WheelClickRoundTripsWaylandApart: the same with the clicks 300 ms apart, longer than a
//    cursor position found or a window list read is trusted: each click must find both
//    again. Beside it, ms_to_wheel: from the click's start to the wheel step reaching the
//    window, the latency of a click from rest.
//  - ResidentSizeLargeOutputWayland: the resident size of the running server on a headless
//    sway of 7680 x 4320, beside the same server at 1024 x 768, each scrolling for a second
//    first (so it has found the cursor with its overlay): nothing it keeps should grow with
//    the output.
//  - RestingServerWakeupsWayland: wake-ups a second of the resting server on the Wayland
//    desktop, every thread of it (the Wayland service thread included), counted by the kernel
//    (voluntary context switches) over three seconds once it has settled. Goal 2, the polling
//    loop's own. The involuntary ones (the machine's load taking the processor away) are
//    shown beside it, with each thread's share.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/scroll_window.h"
#include "bench/scenario_server.h"
#include "bench/sway_bench.h"
#include "host/host_config.h"
#include "host/wayland/wayland_desktop.h"
#include "host/wayland/wayland_desktop_impl.h"
#include "host/window.h"
#include "startup/settings/server_settings.h"
#include "tests/host/wayland/test_window.h"
#include "tests/support/sway_session.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHeight = 800;

// What the clicking thread waited for while counting.
thread_local bool counting = false;
thread_local bool asked = false;  // a request went out since the last round trip began
std::atomic<int> waylandFd{-1};
std::atomic<long> roundTrips{0}, waits{0}, otherRequests{0};

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool isSocket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void noteRequest(int fd) {
    if (!counting || !isSocket(fd))
        return;
    asked = true;
    if (fd != waylandFd)
        ++otherRequests;
}

}  // namespace

// The program's own definitions come before the C library's: each passes the call on and
// notes what the clicking thread asked and waited for. The Wayland library sends with
// sendmsg, sway's IPC client with send.
extern "C" int poll(pollfd* fds, nfds_t n, int timeout) {
    static auto real = next<int (*)(pollfd*, nfds_t, int)>("poll");
    if (counting) {
        bool wait = false;
        for (nfds_t i = 0; i < n; ++i)
            wait = wait || ((fds[i].events & POLLIN) && isSocket(fds[i].fd));
        if (wait) {
            ++waits;
            if (asked)
                ++roundTrips;
            asked = false;
        }
    }
    return real(fds, n, timeout);
}

extern "C" ssize_t send(int fd, const void* buffer, size_t size, int flags) {
    static auto real = next<ssize_t (*)(int, const void*, size_t, int)>("send");
    noteRequest(fd);
    return real(fd, buffer, size, flags);
}

extern "C" ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    static auto real = next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    noteRequest(fd);
    return real(fd, message, flags);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    noteRequest(fd);
    return real(fd, buffer, size);
}

namespace {

// The program's compositor and desktop; the first call also notes the desktop's socket, whose
// waits the rows count.
bench::SwayBench& hotPathBench() {
    bench::SwayBench& b = bench::swayBench();
    if (b.desktop && waylandFd < 0)
        waylandFd = wl_display_get_fd(b.desktop->connection().display());
    return b;
}

// One line click up made by one report: the motion before it has brought the accumulation
// to 9 scaled lines, and this report's one line makes the click due.
void scrollLastLine(ScrollWindow& scroll) {
    ScrollWindow::scrollAccum = {0, 9};
    scroll.postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 2), 0);
    LiteWindow::drainMessages();
}

void perClick(benchmark::State& state, std::chrono::milliseconds apart) {
    bench::SwayBench& b = hotPathBench();
    if (!b.desktop) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    LiteWindowResources::threadInit(false);
    Settings.ScrollInv = 0;
    std::optional<ScrollWindow> scroll;
    scroll.emplace();
    LiteWindow::drainMessages();
    b.desktop->movePointer({640, kHeight / 2});
    // The first click also finds the target.
    const auto arrived = [&](int before) {
        return sway::waitFor([&] { return b.window.axisEvents() > before; }, 5000);
    };
    int axes = b.window.axisEvents();
    scrollLastLine(*scroll);
    arrived(axes);
    long clicks = 0;
    const long trips0 = roundTrips, waits0 = waits, requests0 = otherRequests;
    const int leaves0 = b.window.pointerLeaves();
    double latency = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(apart);
        axes = b.window.axisEvents();
        const auto start = Clock::now();
        counting = true;
        asked = true;  // the click's first wait is a round trip, whatever it waits for
        scrollLastLine(*scroll);
        counting = false;
        // Watched closely (the fixture's own wait looks every 10 ms), to time the step.
        const auto end = start + std::chrono::seconds(5);
        while (b.window.axisEvents() <= axes && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (b.window.axisEvents() <= axes) {
            state.SkipWithError("no wheel step arrived");
            break;
        }
        latency += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ++clicks;
    }
    if (clicks) {
        const auto per = [&](long n) { return static_cast<double>(n) / clicks; };
        state.counters["Value"] = per(roundTrips - trips0);
        state.counters["waits"] = per(waits - waits0);
        state.counters["ipc_requests"] = per(otherRequests - requests0);
        state.counters["overlays"] = per(b.window.pointerLeaves() - leaves0);
        state.counters["ms_to_wheel"] = latency / static_cast<double>(clicks);
        state.counters["Goal"] = 1;
        state.SetLabel("round trips/click");
    }
    scroll.reset();
    LiteWindowResources::threadTerm();
}

void WheelClickRoundTripsWayland_Ours(benchmark::State& state) {
    perClick(state, std::chrono::milliseconds(12));
}
void WheelClickRoundTripsWaylandApart_Ours(benchmark::State& state) {
    perClick(state, std::chrono::milliseconds(300));
}

// The real server on the Wayland desktop of a sway session (its second device the scenario's
// `device`: none leaves it at rest), doing `func`.
bench::ScenarioServer waylandServer(const sway::Session& session, char func,
                                    const std::string& device = "[]") {
    return bench::ScenarioServer(
        "wayland",
        {"WAYLAND_DISPLAY=" + session.waylandSocket(), "SWAYSOCK=" + session.swaySocket()}, func,
        device);
}

void RestingServerWakeupsWayland_Ours(benchmark::State& state) {
    for (auto _ : state) {
        sway::Session session;
        std::string error;
        if (!session.start(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        bench::ScenarioServer server = waylandServer(session, 'S');
        // Two seconds to settle: the first cycle, the desktop's start.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto before = bench::threadSwitches(server.pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const auto after = bench::threadSwitches(server.pid());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!server.running()) {
            state.SkipWithError("the server ended while resting");
            break;
        }
        long voluntary = 0, involuntary = 0;
        std::string shares;
        for (const auto& [tid, t] : after) {
            const auto was = before.find(tid);
            const long v = t.voluntary - (was == before.end() ? 0 : was->second.voluntary);
            voluntary += v;
            involuntary += t.involuntary - (was == before.end() ? 0 : was->second.involuntary);
            if (v > 0)
                shares +=
                    (shares.empty() ? "" : ", ") + t.name + " " + tid + ": " + std::to_string(v);
        }
        state.counters["Value"] = static_cast<double>(voluntary) / seconds;
        state.counters["involuntary"] = static_cast<double>(involuntary) / seconds;
        state.counters["threads"] = static_cast<double>(after.size());
        state.counters["Goal"] = 2;
        state.SetLabel("wake-ups/s");
        std::fprintf(stderr,
                     "RestingServerWakeupsWayland: voluntary switches by thread in %.1f s: %s\n",
                     seconds, shares.c_str());
    }
}

// The resident size of the real server on an output of the size given, its scroll function
// driven for a second by a slow hand (a report every 50 ms), whose scrolls find the cursor's
// place every quarter of a second.
void residentSize(benchmark::State& state, int width, int height) {
    for (auto _ : state) {
        sway::Session session;
        sway::Options options;
        options.width = width;
        options.height = height;
        std::string error;
        if (!session.start(error, options)) {
            state.SkipWithError(error.c_str());
            break;
        }
        std::string device = "[";
        for (int i = 0; i < 20; ++i)
            device += std::string(i ? "," : "") + R"({"at": )" + std::to_string(1500 + 50 * i) +
                      R"(, "dx": 0, "dy": 40})";
        device += "]";
        bench::ScenarioServer server = waylandServer(session, 'S', device);
        std::this_thread::sleep_for(std::chrono::seconds(4));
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

void ResidentSizeLargeOutputWayland_Ours(benchmark::State& state) {
    residentSize(state, 7680, 4320);
}
void ResidentSizeLargeOutputWayland_Peer(benchmark::State& state) {
    residentSize(state, 1024, 768);
}

BENCHMARK(WheelClickRoundTripsWayland_Ours)->Iterations(200);
BENCHMARK(WheelClickRoundTripsWaylandApart_Ours)->Iterations(20);
BENCHMARK(RestingServerWakeupsWayland_Ours)->Iterations(1);
BENCHMARK(ResidentSizeLargeOutputWayland_Ours)->Iterations(1);
BENCHMARK(ResidentSizeLargeOutputWayland_Peer)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
