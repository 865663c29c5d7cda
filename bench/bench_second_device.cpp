// The real second device's costs, fed through a FIFO of input_event records the way a device
// node feeds it (the reader cannot tell them apart but for the grab):
// - MovingCpu: CPU per second while the device moves at 125 reports a second and is read as
//   each report arrives: the status reads, the pauses that each report ends and their
//   wake-ups, and the device's own thread (only the writer's CPU is left out). The peer is
//   the least any reader acting on each report does: poll and plain reads of the same
//   records. The goal is 1 ms a second (0.1% of one core).
// - RestingWakeups: wake-ups of the reading thread per second while the device rests. Goal 0:
//   it waits in poll. (The polling loop above it keeps its own two a second: bench_polling.)
// - FirstActionP50, FirstActionP99: from the first report after a rest to the first motion
//   message the real polling loop posts, in milliseconds. Ours: the idle pause ends as soon as
//   the device has input. Peer: the same loop with the idle pause nothing ends, what it
//   replaces (the goal is a p99 under 40 ms).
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

#include "bench/bench_driver.h"
#include "host/devices/pointing_driver.h"
#include "host/devices/power_driver.h"
#include "host/evdev/input_device_source.h"
#include "host/kernel.h"
#include "host/kernel/clock_test_api.h"
#include "host/kernel/sleep_wake.h"
#include "host/window.h"
#include "input/second_pointer.h"
#include "startup/settings/server_settings.h"
#include "toolkit/lite_window.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A FIFO in a folder of its own, with a writer end, for one benchmark.
struct Feed {
    Feed() {
        char pattern[] = "/tmp/ambidex-bench-XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/ball";
        mkfifo(path.c_str(), 0600);
    }
    ~Feed() {
        if (fd >= 0)
            close(fd);
        fs::remove_all(folder);
    }
    void openWriter() { fd = open(path.c_str(), O_WRONLY | O_CLOEXEC); }
    void report(int dx, int dy) {
        input_event e[3]{};
        e[0].type = EV_REL, e[0].code = REL_X, e[0].value = dx;
        e[1].type = EV_REL, e[1].code = REL_Y, e[1].value = dy;
        e[2].type = EV_SYN, e[2].code = SYN_REPORT;
        if (write(fd, e, sizeof e) != sizeof e)
            std::abort();
    }
    std::string folder, path;
    int fd = -1;
};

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

// The device moving at 125 reports a second for two seconds while `take` reads it and `pause`
// waits for more; CPU per moving second of everything but the writer: the reads, the waits
// and their wake-ups, and whatever threads the reader runs.
template <typename Take, typename Pause>
void movingCpu(benchmark::State& state, Feed& feed, Take take, Pause pause) {
    constexpr int SECONDS = 2;
    for (auto _ : state) {
        double writerCpu = 0;
        std::atomic<bool> moving{true};
        double start = processCpuMicros();
        std::thread writer([&] {
            double begin = threadCpuMicros();
            auto next = Clock::now();
            for (int i = 0; i < 125 * SECONDS; ++i) {
                feed.report(i % 3 - 1, 1);
                next += std::chrono::milliseconds(8);
                std::this_thread::sleep_until(next);
            }
            moving = false;
            writerCpu = threadCpuMicros() - begin;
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
        double reader = processCpuMicros() - start - writerCpu;
        if (sum != 125 * SECONDS)
            state.SkipWithError("motion was lost");
        state.counters["Value"] = reader / SECONDS;
        state.counters["reads_per_s"] = static_cast<double>(reads) / SECONDS;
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
BENCHMARK(MovingCpu_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);

// The least any reader that acts on each report does: wait in poll (30 ms at most) and drain
// the records with plain reads, adding up the motion; no decoder, no grab, no thread.
void MovingCpu_Peer(benchmark::State& state) {
    Feed feed;
    int fd = open(feed.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    feed.openWriter();
    movingCpu(
        state, feed,
        [&] {
            long dy = 0;
            input_event e[64];
            for (ssize_t n; (n = ::read(fd, e, sizeof e)) > 0;)
                for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof e[0]; ++i)
                    if (e[i].type == EV_REL && e[i].code == REL_Y)
                        dy += e[i].value;
            return dy;
        },
        [&] {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 30);
        });
    close(fd);
}
BENCHMARK(MovingCpu_Peer)->Iterations(1)->Unit(benchmark::kMillisecond);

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

class Sink : public LiteWindow {
  public:
    Sink() { objectWindowInit(); }
    MRESULT wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
};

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

// Runs the real polling loop; a mover starts a movement each time the loop has gone idle
// (for the peer, at a random moment of its pause) and the time to the first motion message
// is taken on the loop's thread right after the pass that posted it.
std::vector<double> firstActionTimes(bool woken, int trials) {
    Feed feed;
    std::shared_ptr<host::SecondDeviceSource> source =
        std::make_shared<host::evdev::InputDeviceSource>(
            feed.path, host::evdev::DeviceRoots{feed.folder, feed.folder});
    if (!woken)
        source = std::make_shared<UnwokenSource>(source);
    feed.openWriter();
    installBenchDriver(source, false);
    const char* argv[] = {"ambidex", nullptr};
    auto device = std::make_unique<SecondPointer>(argv);
    Sink sink;
    device->SetWindows(&sink, nullptr);
    HAB hab = LiteWindowResources::anchorBlock();

    std::atomic<bool> idle{false}, acted{false}, stop{false};
    std::atomic<Clock::rep> started{0};
    std::vector<double> times;
    host::clock::setSleepObserver([&](ULONG ms) {
        QMSG q{};
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
            Clock::rep t0 = started.load();
            if (q.msg == UM_DEVICE_MOTION && q.mp1 != 0 && t0 != 0 && !acted) {
                times.push_back(std::chrono::duration<double, std::milli>(
                                    Clock::now().time_since_epoch() - Clock::duration(t0))
                                    .count());
                acted = true;
            }
        }
        if (ms == 500)
            idle = true;
        if (static_cast<int>(times.size()) >= trials)
            Settings.requestInputStop();
        return true;
    });
    std::thread mover([&] {
        std::mt19937 random(7);
        while (!stop) {
            if (!idle) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(
                woken ? 20 : std::uniform_int_distribution<int>(0, 499)(random)));
            acted = false;
            idle = false;
            started = Clock::now().time_since_epoch().count();
            for (int i = 0; i < 125 && !acted && !stop; ++i) {
                feed.report(2, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(8));
            }
            started = 0;
        }
    });
    device->PollDriver();
    stop = true;
    mover.join();
    host::clock::setSleepObserver(nullptr);
    device->SetWindows(nullptr, nullptr);
    Settings.inputStopRequested = 0;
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

BENCHMARK_MAIN();
