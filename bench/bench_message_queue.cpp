// The host message queue beside GLib's queues, in the same run.
//
// QueueSameThread: one thread posts a message and takes it back, as a window posting to
// itself does. The owner's path takes no lock, so the like-for-like peer is GLib's unlocked
// GQueue. QueueSameThreadLocked runs the same against GAsyncQueue, which takes a lock on
// every push and pop: a reference for what a locked queue costs, not a fair race.
//
// QueueWake: what the server's threads do. The input thread posts at the polling pace (30 ms)
// to the server thread, which has long gone to sleep in its message loop; the time is from
// the post to the receiver running again. QueueWakeCpu is the CPU both threads spend on one
// such message: the post, the wake-up, the return to sleep. The peer is a thread asleep in
// g_async_queue_pop.
#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/wake_timing.h"
#include "host/window.h"

// After the host's headers: GLib defines TRUE and FALSE as macros.
#include <glib.h>

#include "bench/glib_receiver.h"

namespace {

void sameThreadOurs(benchmark::State& state) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ULONG flags = 0;
    HWND w = WinCreateStdWindow(HWND_OBJECT, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
    QMSG m;
    for (auto _ : state) {
        WinPostMsg(w, WM_USER, 1, 2);
        WinGetMsg(hab, &m, 0, 0, 0);
        benchmark::DoNotOptimize(m);
    }
    WinDestroyWindow(w);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

void sameThreadGQueue(benchmark::State& state) {
    GQueue* q = g_queue_new();
    static int payload;
    for (auto _ : state) {
        g_queue_push_tail(q, &payload);
        benchmark::DoNotOptimize(g_queue_pop_head(q));
    }
    g_queue_free(q);
}

void sameThreadGAsyncQueue(benchmark::State& state) {
    GAsyncQueue* q = g_async_queue_new();
    static int payload;
    for (auto _ : state) {
        g_async_queue_push(q, &payload);
        benchmark::DoNotOptimize(g_async_queue_pop(q));
    }
    g_async_queue_unref(q);
}

// A thread with a message queue that records each message it is woken for.
class HostReceiver {
  public:
    bench::Receipt receipt;

    HostReceiver() : thread_([this] { run(); }) {
        while (window_.load() == 0)
            std::this_thread::yield();
    }
    HostReceiver(const HostReceiver&) = delete;
    HostReceiver& operator=(const HostReceiver&) = delete;
    ~HostReceiver() {
        WinPostMsg(window_.load(), WM_QUIT, 0, 0);
        thread_.join();
    }
    void post(long seq) { WinPostMsg(window_.load(), WM_USER, static_cast<MPARAM>(seq), 0); }
    pthread_t handle() { return thread_.native_handle(); }

  private:
    void run() {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        ULONG flags = 0;
        HWND w = WinCreateStdWindow(HWND_OBJECT, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
        window_.store(w);
        QMSG m;
        while (WinGetMsg(hab, &m, 0, 0, 0))
            receipt.mark(static_cast<long>(m.mp1));
        WinDestroyWindow(w);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }

    std::atomic<HWND> window_{0};
    std::thread thread_;
};

template <class Receiver>
void wakeLatency(benchmark::State& state) {
    Receiver receiver;
    long seq = 1;
    receiver.post(seq);
    receiver.receipt.awaitSeq(seq);
    for (auto _ : state) {
        std::this_thread::sleep_for(bench::kPollPace);
        const std::int64_t posted = bench::nowNanos();
        receiver.post(++seq);
        const std::int64_t ran = receiver.receipt.awaitSeq(seq);
        state.SetIterationTime(static_cast<double>(ran - posted) / 1e9);
    }
}

template <class Receiver>
void wakeCpu(benchmark::State& state) {
    Receiver receiver;
    const clockid_t receiverClock = bench::cpuClockOf(receiver.handle());
    long seq = 1;
    receiver.post(seq);
    receiver.receipt.awaitSeq(seq);
    std::this_thread::sleep_for(bench::kPollPace);  // asleep again
    const std::int64_t receiverStart = bench::cpuNanos(receiverClock);
    std::int64_t posting = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(bench::kPollPace);
        const std::int64_t before = bench::cpuNanos(CLOCK_THREAD_CPUTIME_ID);
        receiver.post(++seq);
        posting += bench::cpuNanos(CLOCK_THREAD_CPUTIME_ID) - before;
        receiver.receipt.awaitSeq(seq);
    }
    std::this_thread::sleep_for(bench::kPollPace);  // the last return to sleep counts too
    const std::int64_t receiving = bench::cpuNanos(receiverClock) - receiverStart;
    state.counters["Value"] =
        static_cast<double>(posting + receiving) / 1e3 / static_cast<double>(state.iterations());
    state.SetLabel("CPU us/msg");
    // The two sides apart, for reading: the post (with the wake-up call) and the receiver.
    state.counters["post_us"] =
        static_cast<double>(posting) / 1e3 / static_cast<double>(state.iterations());
    state.counters["receive_us"] =
        static_cast<double>(receiving) / 1e3 / static_cast<double>(state.iterations());
}

void registerAll() {
    benchmark::RegisterBenchmark("QueueSameThread_Ours", sameThreadOurs);
    benchmark::RegisterBenchmark("QueueSameThread_Peer", sameThreadGQueue);
    benchmark::RegisterBenchmark("QueueSameThreadLocked_Ours", sameThreadOurs);
    benchmark::RegisterBenchmark("QueueSameThreadLocked_Peer", sameThreadGAsyncQueue);

    constexpr int kWakes = 30;  // at 30 ms each: about a second a run
    benchmark::RegisterBenchmark("QueueWake_Ours", wakeLatency<HostReceiver>)
        ->Iterations(kWakes)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("QueueWake_Peer", wakeLatency<bench::GlibReceiver>)
        ->Iterations(kWakes)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("QueueWakeCpu_Ours", wakeCpu<HostReceiver>)
        ->Iterations(kWakes)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("QueueWakeCpu_Peer", wakeCpu<bench::GlibReceiver>)
        ->Iterations(kWakes)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
