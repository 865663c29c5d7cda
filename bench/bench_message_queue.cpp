// The host message queue against GLib's GAsyncQueue, in the same run: one thread posting
// and taking its own messages, and one thread posting to another that dispatches them.
// Prints each pair's ratio (host / GAsyncQueue messages a second) at the end.
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "host/window.h"

// After the host's headers: GLib defines TRUE and FALSE as macros.
#include <glib.h>

namespace {

constexpr int kBatch = 200000;  // messages per cross-thread iteration

std::atomic<long> dispatched{0};

MRESULT countingProc(HWND, ULONG, MPARAM, MPARAM) {
    dispatched.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

HWND objectWindow() {
    ULONG flags = 0;
    HWND w = WinCreateStdWindow(HWND_OBJECT, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
    WinSubclassWindow(w, countingProc);
    return w;
}

void HostQueue_SameThread(benchmark::State& state) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HWND w = objectWindow();
    QMSG m;
    for (auto _ : state) {
        WinPostMsg(w, WM_USER, 1, 2);
        WinGetMsg(hab, &m, 0, 0, 0);
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations());
    WinDestroyWindow(w);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}
BENCHMARK(HostQueue_SameThread);

void GAsyncQueue_SameThread(benchmark::State& state) {
    GAsyncQueue* q = g_async_queue_new();
    static int payload;
    for (auto _ : state) {
        g_async_queue_push(q, &payload);
        benchmark::DoNotOptimize(g_async_queue_pop(q));
    }
    state.SetItemsProcessed(state.iterations());
    g_async_queue_unref(q);
}
BENCHMARK(GAsyncQueue_SameThread);

void HostQueue_CrossThread(benchmark::State& state) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HWND w = objectWindow();
    QMSG m;
    for (auto _ : state) {
        std::thread poster([w] {
            for (int i = 0; i < kBatch; ++i)
                WinPostMsg(w, WM_USER, i, 0);
        });
        for (int i = 0; i < kBatch; ++i) {
            WinGetMsg(hab, &m, 0, 0, 0);
            WinDispatchMsg(hab, &m);
        }
        poster.join();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    WinDestroyWindow(w);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}
BENCHMARK(HostQueue_CrossThread)->UseRealTime()->Unit(benchmark::kMillisecond);

void GAsyncQueue_CrossThread(benchmark::State& state) {
    GAsyncQueue* q = g_async_queue_new();
    static int payload[2];
    for (auto _ : state) {
        std::thread pusher([q] {
            for (int i = 0; i < kBatch; ++i)
                g_async_queue_push(q, &payload[i & 1]);
        });
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(g_async_queue_pop(q));
        pusher.join();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    g_async_queue_unref(q);
}
BENCHMARK(GAsyncQueue_CrossThread)->UseRealTime()->Unit(benchmark::kMillisecond);

// Console output as usual, then the host/GAsyncQueue ratio of each pair.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions, the median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                rates_[run.run_name.function_name] = it->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* kind : {"SameThread", "CrossThread"}) {
            double host = rates_[std::string("HostQueue_") + kind];
            double glib = rates_[std::string("GAsyncQueue_") + kind];
            if (host > 0 && glib > 0)
                std::printf("%-12s host %.2f M msg/s, GAsyncQueue %.2f M msg/s, ratio %.2f\n", kind,
                            host / 1e6, glib / 1e6, host / glib);
        }
    }

  private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
