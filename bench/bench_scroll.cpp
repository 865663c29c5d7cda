// A burst of 1,000 queued second-pointer motion messages handled by ScrollWindow: posted to
// its queue, then dispatched. The pointer moves between two editors before every burst, so
// each burst pays a target lookup and a scroll-bar search. Counters per burst: lookups
// (asked of the desktop), vertical and horizontal posts. Nothing else does this work, so the
// figure has a goal: scrolling may cost at most 0.1% of one core, 30 us a message at the
// 30 ms polling pace, so 30 ms a burst.
//
// A burst only happens when the server thread falls behind; at the real pace every message
// is alone. ScrollMessage handles one message at a time (posted, then dispatched, the log
// off as the server runs it), the pass's motion and then its motion so far in turn, the
// pointer resting on one editor: the same 30 us goal a message.
#include <benchmark/benchmark.h>

#include "actions/scroll_window.h"
#include "host/event_log.h"
#include "host/sim/desktop.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

constexpr int kBurst = 1000;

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

void addEditor(LONG x, LONG y) {
    HWND frame = addWindow("frame", HWND_DESKTOP, x, y, 400, 300, "Frame", 0, 0, 0);
    HWND client = addWindow("client", frame, 5, 5, 390, 290, "Client", 0, 0x8008, frame);
    // A few children in front of the bars, as a real client has.
    for (int i = 0; i < 4; ++i)
        addWindow("pane", client, 0, 20 + 60 * i, 370, 60, "Pane", 0, 0, client);
    addWindow("vbar", client, 370, 20, 20, 270, "#8", SBS_VERT, 7, client);
    addWindow("hbar", client, 0, 0, 370, 20, "#8", SBS_HORZ, 8, client);
}

void ScrollBurst_Ours(benchmark::State& state) {
    LiteWindowResources::threadInit(false);
    addEditor(0, 0);
    addEditor(500, 0);
    host::log::keepInMemory(host::log::kAll);  // the posts are counted from the log
    double lookups = 0, vertical = 0, horizontal = 0;
    {
        ScrollWindow window;
        LiteWindow::drainMessages();
        int turn = 0;
        for (auto _ : state) {
            state.PauseTiming();
            host::log::clear();
            ScrollWindow::scrollAccum = {};
            host::sim::setPointerPos(turn++ % 2 ? 700 : 200, 150);
            const ULONG before = host::sim::foreignHitTests();
            state.ResumeTiming();

            // Diagonal motion, neither axis three times the other: both axes post.
            for (int i = 0; i < kBurst; ++i)
                window.postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(6, 8), 0);
            LiteWindow::drainMessages();

            state.PauseTiming();
            lookups += host::sim::foreignHitTests() - before;
            for (const auto& e : host::log::events("post"))
                (e.data["msg"] == WM_VSCROLL ? vertical : horizontal) += 1;
            state.ResumeTiming();
        }
    }
    state.counters["lookups"] = benchmark::Counter(lookups, benchmark::Counter::kAvgIterations);
    state.counters["vposts"] = benchmark::Counter(vertical, benchmark::Counter::kAvgIterations);
    state.counters["hposts"] = benchmark::Counter(horizontal, benchmark::Counter::kAvgIterations);
    state.counters["Goal"] = kBurst * 30000.0;
    state.SetItemsProcessed(state.iterations() * kBurst);
    LiteWindowResources::threadTerm();
}
BENCHMARK(ScrollBurst_Ours)->Unit(benchmark::kMicrosecond);

void ScrollMessage_Ours(benchmark::State& state) {
    LiteWindowResources::threadInit(false);
    addEditor(0, 0);
    host::log::keepInMemory(0);
    {
        ScrollWindow window;
        LiteWindow::drainMessages();
        host::sim::setPointerPos(200, 150);
        bool soFar = false;
        for (auto _ : state) {
            window.postMsg(soFar ? UM_DEVICE_MOTION_SO_FAR : UM_DEVICE_MOTION, MPFROM2SHORT(6, 8),
                           0);
            LiteWindow::drainMessages();
            soFar = !soFar;
        }
    }
    state.counters["Goal"] = 30000.0;
    LiteWindowResources::threadTerm();
}
BENCHMARK(ScrollMessage_Ours);

}  // namespace

BENCHMARK_MAIN();
