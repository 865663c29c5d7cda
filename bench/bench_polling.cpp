// The driver polling loop's costs.
//
// MotionPass: a pass of the polling loop as the loop runs it while the device moves: the
// real loop on a real device (a FIFO of input records at 125 reports a second), its 30 ms
// pause that each report ends, the read and the motion so far posted at each report, the
// pass's own read, Perform and post, and the action window's thread waking for the posts.
// The figure is the CPU of both threads per pass, counted from the threads' CPU clocks over
// the middle second of the movement. Nothing else does this work, so it has a goal rather
// than a peer: moving the device may cost at most 0.1% of one core, 30 us per pass at the
// 30 ms polling pace. MotionPassHot is the pass alone, hot, in one thread, without its pause
// (a reading kept apart, not in the table).
//
// MotionToAction: the pass as the server runs it. The input thread sleeps for the polling
// pace, runs the pass, and the action window's thread, long asleep in its message loop,
// wakes to handle the motion; the time is from the start of the pass to the window procedure
// running. The peer is the least any hand-off between two threads costs: a number pushed
// into a GAsyncQueue to a thread asleep in g_async_queue_pop, with no pass at all.
//
// IdleWakeups: a resting device on the real clock, after the loop has gone idle: how often
// the input thread really wakes in a second, counted by the kernel (voluntary context
// switches). The goal is the loop's own: two a second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "bench/fifo_device.h"
#include "bench/wake_timing.h"
#include "host/devices/pointing_driver.h"
#include "host/devices/power_driver.h"
#include "host/evdev/input_device_source.h"
#include "host/window.h"
#include "input/second_pointer.h"
#include "startup/settings/server_settings.h"
#include "toolkit/lite_window.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

// After the host's headers: GLib defines TRUE and FALSE as macros.
#include "bench/bench_driver.h"
#include "bench/glib_receiver.h"
#include "bench/quiet_stdout.h"

namespace {

// A second device that moves a little on every read and never presses a button.
class SteadyMotion : public host::SecondDeviceSource {
  public:
    host::SecondDeviceState take() override {
        flip_ = -flip_;
        return {.dx = flip_, .dy = 1};
    }

  private:
    LONG flip_ = 1;
};

// A second device at rest.
long voluntarySwitches();

// A device at rest. It also notes, on the reading thread, the thread's voluntary switches at
// the first read after `settle` (once the loop's grace is over), and at the last read.
class Resting : public host::SecondDeviceSource {
  public:
    host::SecondDeviceState take() override {
        const auto now = std::chrono::steady_clock::now();
        if (!settled && now - start >= settle) {
            settled = true;
            settledAt = now;
            switchesAtSettle = voluntarySwitches();
        }
        lastAt = now;
        switchesAtLast = voluntarySwitches();
        return {};
    }
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::milliseconds settle{300};
    bool settled = false;
    std::chrono::steady_clock::time_point settledAt, lastAt;
    long switchesAtSettle = 0, switchesAtLast = 0;
};

class Sink : public LiteWindow {
  public:
    Sink() { objectWindowInit(); }
    MRESULT wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
};

std::unique_ptr<SecondPointer> makeDevice() {
    const char* argv[] = {"ambidex", nullptr};
    QuietStdout quiet;
    return std::make_unique<SecondPointer>(argv);
}

void motionPass(benchmark::State& state, bool logging) {
    installBenchDriver(std::make_shared<SteadyMotion>(), logging);
    auto device = makeDevice();
    if (device->driverHandle == 0)
        state.SkipWithError("the driver did not open");
    Sink sink;
    device->SetWindows(&sink, nullptr);
    SecondPointer::PollState loop;
    HAB hab = LiteWindowResources::anchorBlock();
    QMSG qmsg{};
    unsigned queued = 0;
    double posts = 0;
    for (auto _ : state) {
        if (device->PollPass(loop) != SecondPointer::PassResult::Pause)
            state.SkipWithError("a motion pass did not reach Perform");
        if (++queued == 64) {  // keep the queue short; emptying it is not part of a pass
            state.PauseTiming();
            while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE))
                posts += qmsg.msg == UM_DEVICE_MOTION;
            queued = 0;
            state.ResumeTiming();
        }
    }
    device->SetWindows(nullptr, nullptr);
    state.counters["motion_posts_per_pass"] =
        posts / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void MotionPassHot(benchmark::State& state) {
    motionPass(state, false);
}
BENCHMARK(MotionPassHot);

// The action window on a thread of its own, as the server thread holds it; it records each
// motion message it handles.
class ActionThread {
  public:
    bench::Receipt receipt;

    ActionThread() : thread_([this] { run(); }) {
        while (!sink_.load())
            std::this_thread::yield();
    }
    ~ActionThread() {
        sink_.load()->postMsg(WM_QUIT, 0, 0);
        thread_.join();
    }
    ActionThread(const ActionThread&) = delete;
    ActionThread& operator=(const ActionThread&) = delete;

    LiteWindow* window() { return sink_.load(); }
    pthread_t handle() { return thread_.native_handle(); }

  private:
    class Recorder : public LiteWindow {
      public:
        explicit Recorder(bench::Receipt& receipt) : receipt_(receipt) { objectWindowInit(); }
        MRESULT wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override {
            if (msg == UM_DEVICE_MOTION)
                receipt_.mark(++handled_);
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
        }

      private:
        bench::Receipt& receipt_;
        long handled_ = 0;
    };

    void run() {
        LiteWindowResources::threadInit(false);
        {
            Recorder recorder(receipt);
            sink_.store(&recorder);
            LiteWindow::messageLoop();
        }
        LiteWindowResources::threadTerm();
    }

    std::atomic<LiteWindow*> sink_{nullptr};
    std::thread thread_;
};

// The real loop on the FIFO device, the action window on a thread of its own; the writer
// moves the device for three seconds and reads both threads' CPU clocks and the passes
// handled at one second and at two.
void MotionPass_Ours(benchmark::State& state) {
    bench::FifoDevice feed;
    installBenchDriver(std::make_shared<host::evdev::InputDeviceSource>(
                           feed.path, host::evdev::DeviceRoots{feed.folder, feed.folder}),
                       false);
    feed.openWriter();
    auto device = makeDevice();
    if (device->driverHandle == 0) {
        state.SkipWithError("the driver did not open");
        return;
    }
    ActionThread action;
    device->SetWindows(action.window(), nullptr);
    const clockid_t inputClock = bench::cpuClockOf(pthread_self());
    const clockid_t actionClock = bench::cpuClockOf(action.handle());
    for (auto _ : state) {
        std::int64_t input[2] = {}, acting[2] = {};
        long passes[2] = {};
        std::thread writer([&] {
            using Clock = std::chrono::steady_clock;
            const auto start = Clock::now();
            auto next = start;
            for (int i = 0; i < 125 * 3; ++i) {
                if (i == 125 || i == 250) {
                    const int k = i / 125 - 1;
                    input[k] = bench::cpuNanos(inputClock);
                    acting[k] = bench::cpuNanos(actionClock);
                    passes[k] = action.receipt.seq.load();
                }
                feed.report(i % 3 - 1, 1);
                next += std::chrono::milliseconds(8);
                std::this_thread::sleep_until(next);
            }
            Settings.requestInputStop();
        });
        device->PollDriver();
        writer.join();
        const double n = static_cast<double>(passes[1] - passes[0]);
        if (n < 20) {
            state.SkipWithError("the loop made too few passes");
            break;
        }
        state.counters["Value"] =
            static_cast<double>(input[1] - input[0] + acting[1] - acting[0]) / 1e3 / n;
        state.counters["input_us"] = static_cast<double>(input[1] - input[0]) / 1e3 / n;
        state.counters["action_us"] = static_cast<double>(acting[1] - acting[0]) / 1e3 / n;
        state.counters["passes_per_s"] = n;
    }
    Settings.inputStopRequested = 0;
    device->SetWindows(nullptr, nullptr);
    state.counters["Goal"] = 30;
    state.SetLabel("CPU us/pass");
}
BENCHMARK(MotionPass_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);

void MotionToAction_Ours(benchmark::State& state) {
    installBenchDriver(std::make_shared<SteadyMotion>(), false);
    auto device = makeDevice();
    if (device->driverHandle == 0)
        state.SkipWithError("the driver did not open");
    ActionThread action;
    device->SetWindows(action.window(), nullptr);
    SecondPointer::PollState loop;
    long seq = 1;
    device->PollPass(loop);
    action.receipt.awaitSeq(seq);
    std::int64_t passing = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(bench::kPollPace);
        const std::int64_t start = bench::nowNanos();
        if (device->PollPass(loop) != SecondPointer::PassResult::Pause) {
            state.SkipWithError("a motion pass did not reach Perform");
            break;
        }
        passing += bench::nowNanos() - start;
        const std::int64_t ran = action.receipt.awaitSeq(++seq);
        state.SetIterationTime(static_cast<double>(ran - start) / 1e9);
    }
    // The pass's own time, its post included: what the peer does not do.
    state.counters["pass_us"] =
        static_cast<double>(passing) / 1e3 /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    device->SetWindows(nullptr, nullptr);
}

void MotionToAction_Peer(benchmark::State& state) {
    bench::GlibReceiver receiver;
    long seq = 1;
    receiver.post(seq);
    receiver.receipt.awaitSeq(seq);
    for (auto _ : state) {
        std::this_thread::sleep_for(bench::kPollPace);
        const std::int64_t start = bench::nowNanos();
        receiver.post(++seq);
        const std::int64_t ran = receiver.receipt.awaitSeq(seq);
        state.SetIterationTime(static_cast<double>(ran - start) / 1e9);
    }
}
BENCHMARK(MotionToAction_Ours)->Iterations(30)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(MotionToAction_Peer)->Iterations(30)->UseManualTime()->Unit(benchmark::kMicrosecond);

long voluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Runs the real loop on a resting device for two seconds of real time and counts the times
// the thread went to sleep, each of which ends in one wake-up.
void IdleWakeups_Ours(benchmark::State& state) {
    auto resting = std::make_shared<Resting>();
    installBenchDriver(resting, false);
    auto device = makeDevice();
    constexpr auto spell = std::chrono::milliseconds(2300);
    double perSecond = 0;
    for (auto _ : state) {
        resting->start = std::chrono::steady_clock::now();
        resting->settled = false;
        std::thread stopper([spell] {
            std::this_thread::sleep_for(spell);
            Settings.requestInputStop();
        });
        device->PollDriver();
        stopper.join();
        // From the first read after the grace to the last: every sleep between ends in one
        // wake-up, and each read follows one.
        const std::chrono::duration<double> rested = resting->lastAt - resting->settledAt;
        if (!resting->settled || rested.count() <= 0) {
            state.SkipWithError("the loop never came to rest");
            break;
        }
        perSecond = static_cast<double>(resting->switchesAtLast - resting->switchesAtSettle) /
                    rested.count();
    }
    state.counters["Value"] = perSecond;
    state.counters["Goal"] = 2;
    state.SetLabel("wake-ups/s");
}
BENCHMARK(IdleWakeups_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
