// The X11 desktop on a private Xvfb, beside the plain Xlib way of doing the same:
//  - a lens frame, 200 x 200 at 3x, as the lens moves a pel a frame: move the window, capture
//    a 200 x 200 square, stretch its 66 x 66 centre, put it on the lens window. Ours runs the
//    desktop's own calls; the peer is the plain program doing the same with XShm (get, put,
//    move, one XSync a frame so the segment can be written again). The stretch is the
//    host's in both; the figure is the client's CPU a frame.
//  - a scroll report's latency: from the motion message the input thread posts after a
//    report to the wheel click arriving at an X client. Ours runs the scroll window, its
//    target lookup, scroll-bar search and post; the peer is a bare XTest click, the floor.
//    p50 and p99 are reported as counters (microseconds).
//  - ReportToWheel: the same path from the report itself. A second device on the driver seam
//    that ends the input thread's pause when it has a report, as a real input device does,
//    gets a report at a random moment while the input thread polls it as the server does
//    (30 ms passes with reads as reports arrive, the scroll window on a thread of its own,
//    XTest), up to the ButtonPress at the X client. Streaming, the hand on the device keeps
//    the loop awake with a jitter too small to scroll, as a real hand does: p50 and p99
//    beside goals of 2 and 10 ms. From rest, the loop has gone to its half-second pauses
//    and a hand starts moving at 125 reports a second (its first report is dropped, as
//    the first motion after a rest): p99 beside a goal of 40 ms. No peer runs the loop, so
//    these rows have goals; the wheel latency above is the floor under them.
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
#include "host/kernel/sleep_wake.h"
#include "host/window.h"
#include "host/x11/x11_desktop.h"
#include "host/x11/x11_desktop_impl.h"
#include "input/second_pointer.h"
#include "startup/settings/server_settings.h"
#include "tests/host/x11/xvfb.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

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

// Where the lens stands in frame i: it moves a pel a frame, to and fro.
LONG lensX(long i) {
    return 500 + (i % 200 < 100 ? i % 100 : 100 - i % 100);
}

void LensFrame200x3_Ours(benchmark::State& state) {
    Bench& b = bench();
    if (!b.desktop) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    paintScreen(b.server.display());
    std::vector<std::uint32_t> read(kSide * kSide), lens(kSide * kSide);
    const host::gfx::PixelView rv{read.data(), kSide, kSide, kSide};
    const host::gfx::PixelView lv{lens.data(), kSide, kSide, kSide};
    long frame = 0;
    for (auto _ : state) {
        const LONG x = lensX(frame++);
        b.desktop->ownWindowChanged(kLens, SWP{0, kSide, kSide, 300, x, 0, kLens, 0, 0}, true);
        // What a moving lens reads: a square of its own size (the part it shows is its centre).
        const RECTL area{x - 300, 300, x - 300 + kSide, 300 + kSide};
        if (!b.desktop->readScreen(area, rv)) {
            state.SkipWithError("the root could not be read");
            break;
        }
        host::gfx::blit(lv, {0, 0, kSide, kSide}, &rv, {67, 67, 67 + kSource, 67 + kSource}, 0xCC,
                        0);
        b.desktop->present(kLens, lv);  // ends with the server done reading the segment
    }
}

// The plain program: XShm capture of 200 x 200, the same stretch of its centre, XShm put,
// the window moved, and one XSync a frame so the put's segment may be written again.
void LensFrame200x3_Peer(benchmark::State& state) {
    Bench& b = bench();
    if (!b.desktop) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    Display* d = b.server.display();
    paintScreen(d);
    const Window lens = xvfb::makeWindow(d, 500, xvfb::kHeight - 300 - kSide, kSide, kSide, 0);
    GC gc = XCreateGC(d, lens, 0, nullptr);
    const int screen = DefaultScreen(d);
    XShmSegmentInfo inInfo{}, outInfo{};
    auto shmImage = [&](XShmSegmentInfo& info) -> XImage* {
        XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen),
                                        ZPixmap, nullptr, &info, kSide, kSide);
        if (!image)
            return nullptr;
        info.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
        info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
        info.readOnly = False;
        XShmAttach(d, &info);
        XSync(d, False);
        shmctl(info.shmid, IPC_RMID, nullptr);
        return image;
    };
    XImage* in = shmImage(inInfo);
    XImage* out = shmImage(outInfo);
    if (!in || !out) {
        state.SkipWithError("no shared-memory images");
        return;
    }
    std::vector<std::uint32_t> source(kSource * kSource), pels(kSide * kSide);
    const host::gfx::PixelView sv{source.data(), kSource, kSource, kSource};
    const host::gfx::PixelView lv{pels.data(), kSide, kSide, kSide};
    long frame = 0;
    for (auto _ : state) {
        const LONG x = lensX(frame++);
        const int top = xvfb::kHeight - 300 - kSide;
        XMoveWindow(d, lens, x, top);
        XShmGetImage(d, DefaultRootWindow(d), in, x - 300, top, AllPlanes);
        for (int y = 0; y < kSource; ++y)
            std::memcpy(source.data() + y * kSource,
                        in->data + (kSide - 1 - 67 - y) * in->bytes_per_line + 67 * 4, kSource * 4);
        stretch(sv, lv);
        for (int y = 0; y < kSide; ++y)
            std::memcpy(out->data + (kSide - 1 - y) * out->bytes_per_line, pels.data() + y * kSide,
                        kSide * 4);
        XShmPutImage(d, lens, gc, out, 0, 0, 0, 0, kSide, kSide, False);
        XSync(d, False);
    }
    for (auto [image, info] : {std::pair{in, &inInfo}, std::pair{out, &outInfo}}) {
        XShmDetach(d, info);
        shmdt(info->shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
    }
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
    // Whether a wheel press arrives before `until`.
    bool clickBefore(Clock::time_point until) {
        for (;;) {
            XEvent e;
            while (XCheckTypedWindowEvent(d, w, ButtonPress, &e))
                if (e.xbutton.button >= 4)
                    return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, static_cast<int>((left.count() + 999) / 1000));
        }
    }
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

// The second device behind the driver, as a real input device behaves: a report the benchmark
// puts in is what the next status read gets, and it ends the input thread's pause at once
// (every read arms it, as a read that drains a real device does). While awake, a hand on the
// device jitters by one count sideways, which scales to nothing and keeps the loop awake; at
// rest it reports nothing.
class ReportedDevice : public host::SecondDeviceSource {
  public:
    host::SecondDeviceState take() override {
        std::lock_guard guard(lock_);
        wake_->armCallingThread();
        if (pending_) {
            const host::SecondDeviceState report = *pending_;
            pending_.reset();
            ++taken_;
            return report;
        }
        if (!awake_)
            return {};
        jitter_ = -jitter_;
        return {.dx = jitter_};
    }
    void report(const host::SecondDeviceState& state) {
        std::lock_guard guard(lock_);
        pending_ = state;
        wake_->ring();
    }
    unsigned taken() {
        std::lock_guard guard(lock_);
        return taken_;
    }
    void setAwake(bool awake) {
        std::lock_guard guard(lock_);
        awake_ = awake;
    }

  private:
    std::mutex lock_;
    std::shared_ptr<host::SleepWake> wake_ = std::make_shared<host::SleepWake>();
    std::optional<host::SecondDeviceState> pending_;
    unsigned taken_ = 0;
    LONG jitter_ = 1;
    bool awake_ = true;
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

// Waits (bounded) until our desktop has the client window in its tree: a click timed before
// that would find no target.
bool clientInTree(Bench& b) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    const POINTL over{550, xvfb::kHeight - 1 - 350};
    while (Clock::now() < end) {
        if (b.desktop->foreignWindowFromPoint(over, true) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The server's input path from the report to the wheel press at the X client: the input
// thread polling the device (`fromRest`: a device left at rest first), Perform, the scroll
// window on a thread of its own, XTest. Streaming, the loop is awake and a report comes at a
// random moment after another one; from rest, a hand starts moving at 125 reports a second
// and the time runs from its first report.
void reportToWheel(benchmark::State& state, bool fromRest, bool p99) {
    Bench& b = bench();
    if (!b.desktop) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    QuietStdout quiet;
    auto device = std::make_shared<ReportedDevice>();
    device->setAwake(!fromRest);
    installBenchDriver(device, false);
    Settings.ScrollInv = 0;
    ScrollWindow::scrollAccum = {};
    WheelClient client(b.server.name());
    if (!clientInTree(b)) {
        state.SkipWithError("the test window never reached the desktop's window tree");
        return;
    }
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

    // Three scaled lines up a report: two reports stay a line pass (under 20 counts) whether
    // or not they fall in the same pass, and from 4 the second one makes the click.
    const host::SecondDeviceState step{.dy = -6};
    const auto taken = [&](unsigned count) {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (device->taken() < count && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return device->taken() >= count;
    };
    std::mt19937 random(13);
    std::uniform_int_distribution<int> phase(0, 40000);  // microseconds, across passes
    std::vector<double> micros;
    bool warm = false;  // the first click also finds the target
    for (auto _ : state) {
        do {
            std::chrono::microseconds us{};
            if (fromRest) {
                // Well past the grace: the loop rests in its half-second pauses.
                std::this_thread::sleep_for(std::chrono::milliseconds(200) +
                                            std::chrono::microseconds(phase(random) * 10));
                ScrollWindow::scrollAccum = {};  // the scroll thread has long been idle
                const auto start = Clock::now();
                bool clicked = false;
                for (int i = 0; i < 60 && !clicked; ++i) {
                    device->report(step);
                    const auto next = start + std::chrono::milliseconds(8) * (i + 1);
                    while (!clicked && Clock::now() < next)
                        clicked = client.clickBefore(next);
                }
                if (!clicked) {
                    state.SkipWithError("no wheel click arrived");
                    break;
                }
                us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
                while (client.clickBefore(Clock::now() + std::chrono::milliseconds(60))) {
                }  // what the rest of the motion posted
            } else {
                // The last click's pass has closed (30 ms) and been handled by now, even on a
                // busy machine; the scroll thread is idle.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ScrollWindow::scrollAccum = {0, 4};
                const unsigned before = device->taken();
                device->report(step);
                if (!taken(before + 1)) {
                    state.SkipWithError("the input thread took no report");
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
                const auto start = Clock::now();
                device->report(step);
                if (!client.nextClick()) {
                    state.SkipWithError("no wheel click arrived");
                    break;
                }
                us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
            }
            if (warm) {
                micros.push_back(static_cast<double>(us.count()));
                state.SetIterationTime(static_cast<double>(us.count()) / 1e6);
            }
        } while (!std::exchange(warm, true));
        if (state.error_occurred())
            break;
    }
    Settings.requestInputStop();
    device->setAwake(true);
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (pointer->InputRunning() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pointer->StopInput();
    pointer->SetWindows(nullptr, nullptr);
    SecondMouse = nullptr;
    report(state, micros);
    if (!micros.empty()) {
        state.counters["Value"] = state.counters[p99 ? "p99_us" : "p50_us"];
        state.counters["Goal"] = fromRest ? 40000 : p99 ? 10000 : 2000;
        state.SetLabel(p99 ? "p99 us" : "p50 us");
    }
}

void ReportToWheelP50_Ours(benchmark::State& state) {
    reportToWheel(state, false, false);
}
void ReportToWheelP99_Ours(benchmark::State& state) {
    reportToWheel(state, false, true);
}
void ReportToWheelFromRestP99_Ours(benchmark::State& state) {
    reportToWheel(state, true, true);
}

BENCHMARK(LensFrame200x3_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(LensFrame200x3_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(WheelLatency_Ours)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(WheelLatency_Peer)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReportToWheelP50_Ours)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReportToWheelP99_Ours)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReportToWheelFromRestP99_Ours)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
