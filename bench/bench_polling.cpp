// The driver polling loop's costs.
//
// MotionPass: a pass of the polling loop as the loop runs it while the device moves: the
// real loop on a real device (a FIFO of input records at 125 reports a second), its 30 ms
// pause that each report ends, the read and the motion so far posted at each report, the
// pass's own read, Perform and post, and the action window's thread waking for the posts.
// The figure is the CPU of both threads per pass, counted from the threads' CPU clocks over
// the middle second of the movement. The peer does the same job bare, in the same run: a
// thread waits in poll on the same FIFO until its 30 ms pass is over, reads each report as it
// comes with one plain read, pushes the motion so far into a GAsyncQueue at each report and
// the pass's motion at its end, and a thread asleep in g_async_queue_pop takes them: the same
// wake-ups on both threads, none of the loop's bookkeeping. MotionPassHot is the pass alone,
// hot, in one thread, without its pause (a reading kept apart, not in the table).
//
// MotionToAction: the pass as the server runs it. The input thread's real pause (the host's
// sleep for the polling pace and the clock reads around it), the pass, and the action
// window's thread, long asleep in its message loop, waking to handle the motion; the time is
// from the moment the pause was due to end to the window procedure running. The peer is the
// least any hand-off between two threads costs: a thread that sleeps for the pace with a
// plain sleep and pushes a number into a GAsyncQueue to a thread asleep in
// g_async_queue_pop, with no pass at all, timed the same way. Both sleeping threads ask the
// kernel for precise timers, so the timer's slack is not in either figure.
//
// IdleWakeups: a resting device on the real clock, after the loop has gone idle: how often
// the input thread really wakes in a second, counted by the kernel (voluntary context
// switches). The goal is the loop's own: two a second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "bench/fifo_device.h"
#include "bench/interleaved_main.h"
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

// Moves the FIFO device for three seconds at 125 reports a second while `run` reads it, and
// sets the figure from the CPU clocks of the two threads doing the job and the passes
// handled, read at one second and at two. `stop` ends `run`.
template <typename Passes, typename Run, typename Stop>
void movingPasses(benchmark::State& state, bench::FifoDevice& feed, clockid_t inputClock,
                  clockid_t actionClock, Passes passesNow, Run run, Stop stop) {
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
                    passes[k] = passesNow();
                }
                feed.report(i % 3 - 1, 1);
                next += std::chrono::milliseconds(8);
                std::this_thread::sleep_until(next);
            }
            stop();
        });
        run();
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
    state.SetLabel("CPU us/pass");
}

// The real loop on the FIFO device, the action window on a thread of its own.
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
    movingPasses(
        state, feed, bench::cpuClockOf(pthread_self()), bench::cpuClockOf(action.handle()),
        [&] { return action.receipt.seq.load(); }, [&] { device->PollDriver(); },
        [] { Settings.requestInputStop(); });
    Settings.inputStopRequested = 0;
    device->SetWindows(nullptr, nullptr);
}
BENCHMARK(MotionPass_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer's receiving thread: asleep in g_async_queue_pop, it takes the motion so far of
// each report and the motion of each pass, and counts the passes.
class BarePassReceiver {
  public:
    static constexpr int REPORT = 1, PASS = 2, QUIT = 3;
    std::atomic<long> passes{0};

    BarePassReceiver() : thread_([this] { run(); }) {}
    ~BarePassReceiver() {
        push(QUIT, 0);
        thread_.join();
        g_async_queue_unref(queue_);
    }
    BarePassReceiver(const BarePassReceiver&) = delete;
    BarePassReceiver& operator=(const BarePassReceiver&) = delete;

    // The kind in the low bits keeps every item non-null, as the queue requires.
    void push(int kind, long motion) {
        g_async_queue_push(queue_, GINT_TO_POINTER(static_cast<gint>(motion * 4 + kind)));
    }
    pthread_t handle() { return thread_.native_handle(); }
    long motion() const { return motion_.load(std::memory_order_relaxed); }

  private:
    void run() {
        for (;;) {
            const gint item = GPOINTER_TO_INT(g_async_queue_pop(queue_));
            const int kind = item & 3;
            if (kind == QUIT)
                return;
            if (kind == PASS) {
                motion_.store(motion_.load(std::memory_order_relaxed) + (item >> 2),
                              std::memory_order_relaxed);
                passes.fetch_add(1, std::memory_order_release);
            }
        }
    }

    GAsyncQueue* queue_ = g_async_queue_new();
    std::atomic<long> motion_{0};
    std::thread thread_;
};

void MotionPass_Peer(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    bench::FifoDevice feed;
    const int fd = open(feed.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    feed.openWriter();
    BarePassReceiver receiver;
    std::atomic<bool> moving{true};
    movingPasses(
        state, feed, bench::cpuClockOf(pthread_self()), bench::cpuClockOf(receiver.handle()),
        [&] { return receiver.passes.load(std::memory_order_acquire); },
        [&] {
            while (moving.load(std::memory_order_relaxed)) {
                const auto end = Clock::now() + bench::kPollPace;
                long passY = 0;
                for (auto now = Clock::now(); now < end; now = Clock::now()) {
                    pollfd p{fd, POLLIN, 0};
                    const auto left =
                        std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
                    if (poll(&p, 1, static_cast<int>(left)) <= 0)
                        continue;
                    input_event e[64];
                    const ssize_t n = ::read(fd, e, sizeof e);
                    long dy = 0;
                    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof e[0]); ++i)
                        if (e[i].type == EV_REL && e[i].code == REL_Y)
                            dy += e[i].value;
                    if (dy != 0) {
                        passY += dy;
                        receiver.push(BarePassReceiver::REPORT, passY);
                    }
                }
                receiver.push(BarePassReceiver::PASS, passY);
            }
        },
        [&] { moving.store(false, std::memory_order_relaxed); });
    close(fd);
}
BENCHMARK(MotionPass_Peer)->Iterations(1)->Unit(benchmark::kMillisecond);

void MotionToAction_Ours(benchmark::State& state) {
    installBenchDriver(std::make_shared<SteadyMotion>(), false);
    auto device = makeDevice();
    if (device->driverHandle == 0)
        state.SkipWithError("the driver did not open");
    ActionThread action;
    device->SetWindows(action.window(), nullptr);
    bench::PreciseTimers precise;
    SecondPointer::PollState loop;
    long seq = 1;
    device->PollPass(loop);
    action.receipt.awaitSeq(seq);
    const std::int64_t pace = std::chrono::nanoseconds(bench::kPollPace).count();
    std::int64_t passing = 0, pausing = 0;
    for (auto _ : state) {
        const std::int64_t asked = bench::nowNanos();
        device->ActivePause(loop, false);
        const std::int64_t start = bench::nowNanos();
        if (device->PollPass(loop) != SecondPointer::PassResult::Pause) {
            state.SkipWithError("a motion pass did not reach Perform");
            break;
        }
        passing += bench::nowNanos() - start;
        pausing += start - asked - pace;
        const std::int64_t ran = action.receipt.awaitSeq(++seq);
        state.SetIterationTime(static_cast<double>(ran - asked - pace) / 1e9);
    }
    // How late the pause ended (the kernel's wake-up and the pause's own clock reads), and
    // the pass's own time, its post included; the peer's row has the same for its sleep and
    // its push.
    const double n =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["pause_over_us"] = static_cast<double>(pausing) / 1e3 / n;
    state.counters["pass_us"] = static_cast<double>(passing) / 1e3 / n;
    device->SetWindows(nullptr, nullptr);
}

void MotionToAction_Peer(benchmark::State& state) {
    bench::GlibReceiver receiver;
    bench::PreciseTimers precise;
    long seq = 1;
    receiver.post(seq);
    receiver.receipt.awaitSeq(seq);
    const std::int64_t pace = std::chrono::nanoseconds(bench::kPollPace).count();
    std::int64_t pushing = 0, pausing = 0;
    for (auto _ : state) {
        const std::int64_t asked = bench::nowNanos();
        std::this_thread::sleep_for(bench::kPollPace);
        const std::int64_t start = bench::nowNanos();
        receiver.post(++seq);
        pushing += bench::nowNanos() - start;
        pausing += start - asked - pace;
        const std::int64_t ran = receiver.receipt.awaitSeq(seq);
        state.SetIterationTime(static_cast<double>(ran - asked - pace) / 1e9);
    }
    const double n =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["pause_over_us"] = static_cast<double>(pausing) / 1e3 / n;
    state.counters["pass_us"] = static_cast<double>(pushing) / 1e3 / n;  // the push alone
}
BENCHMARK(MotionToAction_Ours)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(bench::kInterleavedRepetitions);
BENCHMARK(MotionToAction_Peer)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(bench::kInterleavedRepetitions);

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

BENCHMARK_MAIN_INTERLEAVED();
