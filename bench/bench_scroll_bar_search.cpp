// One scroll-bar search from a target among n siblings whose bars lie a level further up:
// every sibling's one-level-down search finds nothing of its own and has to climb. The goal is
// 10,000 siblings searched in under 5 ms (half a microsecond a sibling, 0.5 ms for 1,000), so
// that a window with that many children never stalls the first scroll over it. The literal
// walk the search replaced, which climbed through the whole level again for every sibling, is
// kept for reading only (ScrollBarSearchLiteralWalk): it is our own old code, no peer.
#include <benchmark/benchmark.h>

#include "actions/scroll_bar_search.h"
#include "host/sim/desktop.h"
#include "tests/support/quadratic_scroll_bar_search.h"

namespace {

HWND addWindow(HWND parent, const char* className, ULONG style) {
    host::sim::ForeignWindowSpec s;
    s.parent = parent;
    s.cx = 10;
    s.cy = 10;
    s.className = className;
    s.style = style;
    return host::sim::addForeignWindow(s);
}

// The target, frontmost of n siblings in a client whose frame holds the vertical bar.
HWND wideLevel(int n) {
    host::sim::resetForeignWindows();
    HWND frame = addWindow(HWND_DESKTOP, "Frm", 0);
    HWND client = addWindow(frame, "Cli", 0);
    HWND target = 0;
    for (int i = 0; i < n; ++i)
        target = addWindow(client, "Pan", 0);
    addWindow(frame, "#8", SBS_VERT);
    return target;
}

template <HWND (*Search)(HWND, HWND, BOOL, HWND)>
void measure(benchmark::State& state) {
    HWND target = wideLevel(static_cast<int>(state.range(0)));
    HWND parent = WinQueryWindow(target, QW_PARENT);
    for (auto _ : state)
        benchmark::DoNotOptimize(Search(HWND_DESKTOP, target, TRUE, parent));
    state.counters["siblings"] = static_cast<double>(state.range(0));
}

void ScrollBarSearch_Ours(benchmark::State& state) {
    measure<searchScrollBar>(state);
    state.counters["Goal"] = 500.0 * static_cast<double>(state.range(0));  // ns
}
void ScrollBarSearchLiteralWalk(benchmark::State& state) {
    measure<reference::searchScrollBar>(state);
}

BENCHMARK(ScrollBarSearch_Ours)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ScrollBarSearchLiteralWalk)->Arg(1000)->Unit(benchmark::kMillisecond);
// The literal walk takes seconds here: one pass is enough to show it.
BENCHMARK(ScrollBarSearchLiteralWalk)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
