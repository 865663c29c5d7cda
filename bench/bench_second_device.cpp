// The real second device's costs, fed through a FIFO of input_event records the way a device
// node feeds it (the reader cannot tell them apart but for the grab):
// - MovingCpu: CPU per second while the device moves at 125 reports a second and is read as
//   each report arrives: the status reads, the pauses that each report ends and their
//   wake-ups, and the device's own thread (only the writer's CPU is left out). The peer is
//   the least any reader acting on each report does: poll and plain reads of the same
//   records. The goal is 1 ms a second (0.1% of one core).
// - RestingWakeups: wake-ups of the reading thread per second while the device rests. Goal 0:
//   it waits in poll. (The polling loop above it keeps its own two a second: bench_polling.)
// - FirstActionP50, FirstActionP99: from the first report after a rest to the first action
//   performed, in milliseconds: the real polling loop, the scroll window on a thread of its
//   own, and the first wheel step the simulated desktop receives (a hand starting to move at
//   125 reports of 6 counts a second; the first report after a rest is dropped). Ours: the
//   idle pause ends as soon as the device has input. Peer: the same loop and scroll window
//   with the idle pause nothing ends, what it replaces (the goal is a p99 under 40 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "actions/scroll_window.h"
#include "bench/bench_driver.h"
#include "bench/fifo_device.h"
#include "bench/interleaved_main.h"
#include "host/devices/pointing_driver.h"
#include "host/devices/power_driver.h"
#include "host/evdev/input_device_source.h"
#include "host/event_log.h"
#include "host/kernel.h"
#include "host/kernel/clock_test_api.h"
#include "host/kernel/sleep_wake.h"
#include "host/sim/desktop.h"
#include "host/window.h"
#include "input/second_pointer.h"
#include "startup/settings/server_settings.h"
#include "toolkit/lite_window.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using Feed = bench::FifoDevice;

double cpuMicros(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}
double threadCpuMicros() {
    return cpuMicros(CLOCK_THREAD_CPUTIME_ID);
}
double processCpuMicros() {
    return cpuMicros(CLOCK_PROCESS_CPUTIME_ID);
}

// Context switches of every thread of the process but the caller: each is one wake-up.
long otherThreadsSwitches() {
    long total = 0;
    std::string self = std::to_string(gettid());
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self)
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::atol(line.substr(line.find(':') + 1).c_str());
    }
    return total;
}

// The device moving at 125 reports a second while `take` reads it and `pause` waits for more;
// CPU per moving second of everything but the writer: the reads, the waits and their
// wake-ups, and whatever threads the reader runs. The first fifth of a second is a warm-up
// left out of the count (first calls, the writer thread's start), so neither side pays for
// running first; the writer reads the process's CPU clock and its own at the start and the
// end of the two seconds counted.
template <typename Take, typename Pause>
void movingCpu(benchmark::State& state, Feed& feed, Take take, Pause pause) {
    constexpr int SECONDS = 2;
    constexpr int WARM_UP = 25;
    for (auto _ : state) {
        double process[2] = {}, writerCpu[2] = {};
        std::atomic<bool> moving{true};
        std::thread writer([&] {
            auto next = Clock::now();
            for (int i = 0; i < WARM_UP + 125 * SECONDS; ++i) {
                if (i == WARM_UP)
                    process[0] = processCpuMicros(), writerCpu[0] = threadCpuMicros();
                feed.report(i % 3 - 1, 1);
                next += std::chrono::milliseconds(8);
                std::this_thread::sleep_until(next);
            }
            process[1] = processCpuMicros(), writerCpu[1] = threadCpuMicros();
            moving = false;
        });
        long sum = 0;
        long reads = 0;
        while (moving) {
            sum += take();
            ++reads;
            pause();
        }
        writer.join();
        sum += take();
        sum -= WARM_UP;
        double reader = (process[1] - process[0]) - (writerCpu[1] - writerCpu[0]);
        if (sum != 125 * SECONDS)
            state.SkipWithError("motion was lost");
        state.counters["Value"] = reader / SECONDS;
        state.counters["reads_per_s"] = static_cast<double>(reads) / (SECONDS + WARM_UP / 125.0);
    }
    state.SetLabel("CPU us/moving s");
}

// Ours as the polling loop runs it: a status read, then the pause of up to 30 ms that the
// device's next report ends.
void MovingCpu_Ours(benchmark::State& state) {
    Feed feed;
    host::evdev::InputDeviceSource source(feed.path, {feed.folder, feed.folder});
    feed.openWriter();
    movingCpu(
        state, feed, [&] { return source.take().dy; }, [] { DosSleep(30); });
    state.counters["Goal"] = 1000;  // 0.1% of one core; the table shows the peer
}
BENCHMARK(MovingCpu_Ours)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(bench::kInterleavedRepetitions);

// The least any reader that acts on each report does: wait in poll (30 ms at most) and drain
// the records with plain reads, adding up the motion; no decoder, no grab, no thread. Like
// ours it stops at a read that gives less than it asked for (all there was), so both make one
// read and one wait a report.
void MovingCpu_Peer(benchmark::State& state) {
    Feed feed;
    int fd = open(feed.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    feed.openWriter();
    movingCpu(
        state, feed,
        [&] {
            long dy = 0;
            input_event e[64];
            for (ssize_t n; (n = ::read(fd, e, sizeof e)) > 0;) {
                for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof e[0]; ++i)
                    if (e[i].type == EV_REL && e[i].code == REL_Y)
                        dy += e[i].value;
                if (static_cast<std::size_t>(n) < sizeof e)
                    break;
            }
            return dy;
        },
        [&] {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 30);
        });
    close(fd);
}
BENCHMARK(MovingCpu_Peer)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(bench::kInterleavedRepetitions);

void RestingWakeups_Ours(benchmark::State& state) {
    Feed feed;
    host::evdev::InputDeviceSource source(feed.path, {feed.folder, feed.folder});
    feed.openWriter();
    feed.report(1, 1);  // one movement, then rest
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    constexpr int SECONDS = 2;
    for (auto _ : state) {
        long before = otherThreadsSwitches();
        std::this_thread::sleep_for(std::chrono::seconds(SECONDS));
        state.counters["Value"] = double(otherThreadsSwitches() - before) / SECONDS;
    }
    state.counters["Goal"] = 0;
    state.SetLabel("wake-ups/resting s");
}
BENCHMARK(RestingWakeups_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);

// The device whose idle pause nothing ends: every read runs its pause out.
class UnwokenSource : public host::SecondDeviceSource {
  public:
    explicit UnwokenSource(std::shared_ptr<host::SecondDeviceSource> inner)
        : inner_(std::move(inner)) {}
    host::SecondDeviceState take() override {
        host::SecondDeviceState s = inner_->take();
        host::SleepWake::disarmCallingThread();
        return s;
    }

  private:
    std::shared_ptr<host::SecondDeviceSource> inner_;
};

// The scroll window on a thread of its own, as the server thread holds it.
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
    ~ScrollThread() {
        WinPostMsg(hwnd_, WM_QUIT, 0, 0);
        thread_.join();
    }
    ScrollThread(const ScrollThread&) = delete;
    ScrollThread& operator=(const ScrollThread&) = delete;
    ScrollWindow* window() { return window_; }

  private:
    std::atomic<ScrollWindow*> window_{nullptr};
    HWND hwnd_ = 0;  // written before window_
    std::thread thread_;
};

HWND addWindow(const char* name, HWND parent, LONG x, LONG y, LONG cx, LONG cy,
               const char* className, ULONG style, USHORT id, HWND owner) {
    host::sim::ForeignWindowSpec s;
    s.name = name;
    s.parent = parent;
    s.x = x;
    s.y = y;
    s.cx = cx;
    s.cy = cy;
    s.className = className;
    s.style = style;
    s.id = id;
    s.owner = owner;
    return host::sim::addForeignWindow(s);
}

// An editor under the pointer on the simulated desktop, whose record of posts shows the
// scroll window's first wheel step.
void addEditorUnderPointer() {
    host::sim::resetForeignWindows();
    HWND frame = addWindow("frame", HWND_DESKTOP, 0, 0, 400, 300, "Frame", 0, 0, 0);
    HWND client = addWindow("client", frame, 5, 5, 390, 290, "Client", 0, 0x8008, frame);
    addWindow("vbar", client, 370, 20, 20, 270, "#8", SBS_VERT, 7, client);
    addWindow("hbar", client, 0, 0, 370, 20, "#8", SBS_HORZ, 8, client);
    host::sim::setPointerPos(200, 150);
}

// Runs the real polling loop with the scroll window on its own thread; a mover starts a
// movement each time the loop has gone idle (for the peer, at a random moment of its pause)
// and the time runs from its first report to the first scroll the desktop receives.
std::vector<double> firstActionTimes(bool woken, int trials) {
    Feed feed;
    std::shared_ptr<host::SecondDeviceSource> source =
        std::make_shared<host::evdev::InputDeviceSource>(
            feed.path, host::evdev::DeviceRoots{feed.folder, feed.folder});
    if (!woken)
        source = std::make_shared<UnwokenSource>(source);
    feed.openWriter();
    installBenchDriver(source, false);
    addEditorUnderPointer();
    host::log::keepInMemory(host::log::kAll);
    const char* argv[] = {"ambidex", nullptr};
    auto device = std::make_unique<SecondPointer>(argv);
    Settings.ScrollInv = 0;
    ScrollThread scroll;
    device->SetWindows(scroll.window(), nullptr);

    std::atomic<bool> idle{false}, stop{false};
    std::vector<double> times;
    host::clock::setSleepObserver([&](ULONG ms) {
        if (ms == 500)
            idle = true;
        return true;
    });
    const auto scrolled = [] { return !host::log::events("post").empty(); };
    std::thread mover([&] {
        std::mt19937 random(7);
        while (!stop) {
            if (!idle) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(
                woken ? 20 : std::uniform_int_distribution<int>(0, 499)(random)));
            ScrollWindow::scrollAccum = {};  // the scroll thread has long been idle
            host::log::clear();
            idle = false;
            // Six counts a report: a line takes a few reports, as a hand starting to move.
            const auto start = Clock::now();
            bool done = false;
            for (int i = 0; i < 125 && !done; ++i) {
                feed.report(0, -6);
                const auto next = start + std::chrono::milliseconds(8) * (i + 1);
                while (!(done = scrolled()) && Clock::now() < next)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (done)
                times.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // The rest of the movement's posts, then the loop goes idle again.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (static_cast<int>(times.size()) >= trials || !done) {
                Settings.requestInputStop();
                break;
            }
        }
    });
    device->PollDriver();
    stop = true;
    mover.join();
    host::clock::setSleepObserver(nullptr);
    device->SetWindows(nullptr, nullptr);
    Settings.inputStopRequested = 0;
    host::log::keepInMemory(0);
    std::sort(times.begin(), times.end());
    return times;
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    std::size_t i = std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()));
    return sorted[i];
}

void firstAction(benchmark::State& state, bool woken, double p) {
    for (auto _ : state) {
        std::vector<double> times = firstActionTimes(woken, woken ? 60 : 30);
        state.counters["Value"] = percentile(times, p);
        state.counters["trials"] = static_cast<double>(times.size());
    }
    state.SetLabel("ms to first action");
}
void FirstActionP50_Ours(benchmark::State& s) {
    firstAction(s, true, 0.50);
}
void FirstActionP50_Peer(benchmark::State& s) {
    firstAction(s, false, 0.50);
}
void FirstActionP99_Ours(benchmark::State& s) {
    firstAction(s, true, 0.99);
}
void FirstActionP99_Peer(benchmark::State& s) {
    firstAction(s, false, 0.99);
}
BENCHMARK(FirstActionP50_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstActionP50_Peer)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstActionP99_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstActionP99_Peer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN_INTERLEAVED();
