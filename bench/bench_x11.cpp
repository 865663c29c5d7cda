// The X11 desktop on a private Xvfb, beside the plain Xlib way of doing the same:
//  - a lens frame, 200 x 200 at 3x: capture the 66 x 66 source, stretch it, put it on the
//    lens window. Ours reads and writes through shared memory (XShmGetImage of the root,
//    XShmPutImage); the peer copies through the socket (XGetImage, XPutImage). The stretch
//    is the host's in both.
//  - a scroll report's latency: from the motion message the input thread posts after a
//    report to the wheel click arriving at an X client. Ours runs the scroll window, its
//    target lookup, scroll-bar search and post; the peer is a bare XTest click, the floor.
//    p50 and p99 are reported as counters (microseconds); the polling pass that reads the
//    report adds at most its 30 ms sleep on top.
//  - ReportToWheel: the same path from the report itself. A second device on the driver seam
//    gets a report at a random moment while the input thread polls it as the server does
//    (30 ms passes, Perform, the scroll window on a thread of its own, XTest), up to the
//    ButtonPress at the X client. The hand resting on the device keeps the loop awake with
//    a jitter too small to scroll, as a real hand does. No peer does this work, so the
//    figure is the p99 (microseconds) beside a goal of one polling pass and a little: 31 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "actions/scroll_window.h"
#include "bench/bench_driver.h"
#include "bench/quiet_stdout.h"
#include "host/devices/pointing_driver.h"
#include "host/devices/power_driver.h"
#include "host/graphics/pixel_blit.h"
#include "host/host_config.h"
#include "host/window.h"
#include "host/x11/x11_desktop.h"
#include "host/x11/x11_desktop_impl.h"
#include "input/second_pointer.h"
#include "startup/settings/server_settings.h"
#include "tests/host/x11/xvfb.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSide = 200;
constexpr int kZoom = 3;
constexpr int kSource = kSide / kZoom;  // 66
constexpr HWND kLens = 0x7FF00001;      // a handle of ours for the lens window

// One X server and our desktop on it for the whole program.
struct Bench {
    xvfb::Server server;
    host::x11::X11Desktop* desktop = nullptr;
    std::string error;

    Bench() {
        if (!server.start(error))
            return;
        host::HostConfig config;
        config.simulated = false;
        config.x11 = true;
        config.display = server.name();
        host::setHostConfig(config);
        desktop = static_cast<host::x11::X11Desktop*>(host::x11::openDesktop(server.name(), error));
        if (desktop)
            host::installDesktop(std::unique_ptr<host::Desktop>(desktop));
    }
};

Bench& bench() {
    static Bench* b = new Bench;  // kept to the end: the desktop's thread runs until exit
    return *b;
}

// Something to magnify: a striped window of the test's own.
void paintScreen(Display* d) {
    static bool done = false;
    if (done)
        return;
    done = true;
    for (int i = 0; i < 8; ++i)
        xvfb::makeWindow(d, 100 + 20 * i, 100 + 15 * i, 300, 200, 0x102030u * (i + 1));
}

void stretch(const host::gfx::PixelView& source, const host::gfx::PixelView& target) {
    host::gfx::blit(target, {0, 0, kSide, kSide}, &source, {0, 0, kSource, kSource}, 0xCC, 0);
}

void LensFrame200x3_Ours(benchmark::State& state) {
    Bench& b = bench();
    if (!b.desktop) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    paintScreen(b.server.display());
    b.desktop->ownWindowChanged(kLens, SWP{0, kSide, kSide, 300, 600, 0, kLens, 0, 0}, true);
    std::vector<std::uint32_t> source(kSource * kSource), lens(kSide * kSide);
    const host::gfx::PixelView sv{source.data(), kSource, kSource, kSource};
    const host::gfx::PixelView lv{lens.data(), kSide, kSide, kSide};
    const RECTL area{200, 300, 200 + kSource, 300 + kSource};
    for (auto _ : state) {
        if (!b.desktop->readScreen(area, source)) {
            state.SkipWithError("the root could not be read");
            break;
        }
        stretch(sv, lv);
        b.desktop->present(kLens, lv);  // ends with the server done reading the segment
    }
}

void LensFrame200x3_Peer(benchmark::State& state) {
    Bench& b = bench();
    if (!b.desktop) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    Display* d = b.server.display();
    paintScreen(d);
    const Window lens = xvfb::makeWindow(d, 600, 300, kSide, kSide, 0);
    GC gc = XCreateGC(d, lens, 0, nullptr);
    const int screen = DefaultScreen(d);
    char* data = static_cast<char*>(malloc(kSide * kSide * 4));
    XImage* out = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                               data, kSide, kSide, 32, 0);
    std::vector<std::uint32_t> source(kSource * kSource), pels(kSide * kSide);
    const host::gfx::PixelView sv{source.data(), kSource, kSource, kSource};
    const host::gfx::PixelView lv{pels.data(), kSide, kSide, kSide};
    const int top = xvfb::kHeight - 300 - kSource;
    for (auto _ : state) {
        XImage* in =
            XGetImage(d, DefaultRootWindow(d), 200, top, kSource, kSource, AllPlanes, ZPixmap);
        for (int y = 0; y < kSource; ++y)
            std::memcpy(source.data() + y * kSource,
                        in->data + (kSource - 1 - y) * in->bytes_per_line, kSource * 4);
        XDestroyImage(in);
        stretch(sv, lv);
        for (int y = 0; y < kSide; ++y)
            std::memcpy(out->data + (kSide - 1 - y) * out->bytes_per_line, pels.data() + y * kSide,
                        kSide * 4);
        XPutImage(d, lens, gc, out, 0, 0, 0, 0, kSide, kSide);
        XSync(d, False);
    }
    XDestroyImage(out);
    XFreeGC(d, gc);
    XDestroyWindow(d, lens);
}

// The X client that counts wheel clicks: a window on a connection of its own.
struct WheelClient {
    Display* d = nullptr;
    Window w = 0;
    explicit WheelClient(const std::string& name) {
        d = XOpenDisplay(name.c_str());
        w = xvfb::makeWindow(d, 400, 200, 300, 300, 0x445566, ButtonPressMask);
        xvfb::movePointer(d, 550, 350);
    }
    ~WheelClient() { XCloseDisplay(d); }
    // Waits (bounded) for the next wheel press.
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

void report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// Each iteration: `click`, then the time until the client sees the wheel press; p50 and p99.
template <typename Click>
void timeClicks(benchmark::State& state, WheelClient& client, Click click) {
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        click();
        if (!client.nextClick()) {
            state.SkipWithError("no wheel click arrived");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    report(state, micros);
}

void WheelLatency_Ours(benchmark::State& state) {
    Bench& b = bench();
    if (!b.desktop) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    LiteWindowResources::threadInit(false);
    Settings.ScrollInv = 0;
    WheelClient client(b.server.name());
    std::optional<ScrollWindow> scroll;
    scroll.emplace();
    LiteWindow::drainMessages();
    timeClicks(state, client, [&] {
        // Two reports in one burst: 9 and 1 scaled lines up make one line click.
        scroll->postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 18), 0);
        scroll->postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 2), 0);
        LiteWindow::drainMessages();
    });
    scroll.reset();
    LiteWindowResources::threadTerm();
}

void WheelLatency_Peer(benchmark::State& state) {
    Bench& b = bench();
    if (!b.desktop) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    WheelClient client(b.server.name());
    Display* d = XOpenDisplay(b.server.name().c_str());
    timeClicks(state, client, [&] {
        XTestFakeButtonEvent(d, 4, True, CurrentTime);
        XTestFakeButtonEvent(d, 4, False, CurrentTime);
        XFlush(d);
    });
    XCloseDisplay(d);
}

// The second device behind the driver: a report the benchmark puts in is what the next status
// read gets; without one, the resting hand's jitter of one count, which scales to nothing.
class ReportedDevice : public host::SecondDeviceSource {
  public:
    host::SecondDeviceState take() override {
        std::lock_guard guard(lock_);
        if (pending_) {
            const host::SecondDeviceState report = *pending_;
            pending_.reset();
            ++taken_;
            return report;
        }
        jitter_ = -jitter_;
        return {.dy = jitter_};
    }
    void report(const host::SecondDeviceState& state) {
        std::lock_guard guard(lock_);
        pending_ = state;
    }
    unsigned taken() {
        std::lock_guard guard(lock_);
        return taken_;
    }

  private:
    std::mutex lock_;
    std::optional<host::SecondDeviceState> pending_;
    unsigned taken_ = 0;
    LONG jitter_ = 1;
};

// The scroll window on a thread of its own, running its message loop as the server's does.
class ScrollThread {
  public:
    ScrollThread() {
        thread_ = std::thread([this] {
            LiteWindowResources::threadInit(false);
            {
                ScrollWindow scroll;
                hwnd_ = scroll.hwnd;
                window_ = &scroll;
                HAB hab = LiteWindowResources::anchorBlock();
                QMSG m;
                while (WinGetMsg(hab, &m, 0, 0, 0))
                    WinDispatchMsg(hab, &m);
                window_ = nullptr;
            }
            LiteWindowResources::threadTerm();
        });
        while (!window_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The input loop's end already asks the action window's thread to quit; this is for
    // a benchmark that ends before its input thread ran.
    ~ScrollThread() {
        WinPostMsg(hwnd_, WM_QUIT, 0, 0);
        thread_.join();
    }
    ScrollWindow* window() { return window_; }

  private:
    std::atomic<ScrollWindow*> window_{nullptr};
    HWND hwnd_ = 0;  // written before window_
    std::thread thread_;
};

void ReportToWheelP99_Ours(benchmark::State& state) {
    Bench& b = bench();
    if (!b.desktop) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    QuietStdout quiet;
    auto device = std::make_shared<ReportedDevice>();
    installBenchDriver(device, false);
    Settings.ScrollInv = 0;
    ScrollWindow::scrollAccum = {};
    WheelClient client(b.server.name());
    ScrollThread scroll;
    const char* argv[] = {"ambidex", nullptr};
    auto pointer = std::make_unique<SecondPointer>(argv);
    if (pointer->driverHandle == 0) {
        state.SkipWithError("the driver did not open");
        return;
    }
    pointer->SetWindows(scroll.window(), nullptr);
    SecondMouse = pointer.get();
    pointer->StartInput(SecondPointer::DriverInputThread);

    // Half a line up per report: the first is taken in, the second one makes the click.
    const host::SecondDeviceState halfLine{.dy = -10};
    const auto taken = [&](unsigned count) {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (device->taken() < count && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return device->taken() >= count;
    };
    std::mt19937 random(13);
    std::uniform_int_distribution<int> phase(0, 40000);  // microseconds, across passes
    std::vector<double> micros;
    bool warm = false;  // the first click also finds the target and beeps for it
    for (auto _ : state) {
        do {
            device->report(halfLine);
            if (!taken(device->taken() + 1)) {
                state.SkipWithError("the input thread took no report");
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
            const auto start = Clock::now();
            device->report(halfLine);
            if (!client.nextClick()) {
                state.SkipWithError("no wheel click arrived");
                break;
            }
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            if (warm) {
                micros.push_back(us);
                state.SetIterationTime(us / 1e6);
            }
        } while (!std::exchange(warm, true));
        if (state.error_occurred())
            break;
    }
    Settings.requestInputStop();
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (pointer->InputRunning() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pointer->StopInput();
    pointer->SetWindows(nullptr, nullptr);
    SecondMouse = nullptr;
    report(state, micros);
    if (!micros.empty()) {
        state.counters["Value"] = state.counters["p99_us"];
        state.counters["Goal"] = 31000;  // one 30 ms pass and a millisecond for the rest
        state.SetLabel("p99 us");
    }
}

BENCHMARK(LensFrame200x3_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(LensFrame200x3_Peer)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(WheelLatency_Ours)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(WheelLatency_Peer)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReportToWheelP99_Ours)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
