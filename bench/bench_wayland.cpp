// The Wayland desktop on a private headless sway (the wlroots family), beside the X11
// desktop's figures of bench_x11, which the same bench run measures:
//  - a lens frame, 200 x 200 at 3x: capture the 66 x 66 source through screencopy, stretch it
//    with the host's blit, put it on the lens's layer-shell surface. No other client does
//    this work, so the goal is one frame of a 60 Hz output (16.7 ms): a copy waits for the
//    compositor's next frame, so a lens frame can be no faster than that. Frames per second
//    are a counter beside it.
//  - a scroll's latency: from the motion message the input thread posts after a report to the
//    axis event arriving at a Wayland client. Ours runs the scroll window, its target lookup,
//    scroll-bar search and post; the peer is a bare virtual-pointer wheel step sent from a
//    connection of its own, the floor. p50 and p99 are counters (microseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "actions/scroll_window.h"
#include "bench/sway_bench.h"
#include "host/graphics/pixel_blit.h"
#include "host/host_config.h"
#include "host/wayland/wayland_desktop.h"
#include "host/wayland/wayland_desktop_impl.h"
#include "host/window.h"
#include "startup/settings/server_settings.h"
#include "tests/host/wayland/test_window.h"
#include "tests/support/sway_session.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSide = 200;
constexpr int kZoom = 3;
constexpr int kSource = kSide / kZoom;  // 66
constexpr HWND kLens = 0x7FF00001;      // a handle of ours for the lens window
constexpr int kHeight = 800;

void stretch(const host::gfx::PixelView& source, const host::gfx::PixelView& target) {
    host::gfx::blit(target, {0, 0, kSide, kSide}, &source, {0, 0, kSource, kSource}, 0xCC, 0);
}

void LensFrameWayland200x3_Ours(benchmark::State& state) {
    bench::SwayBench& b = bench::swayBench();
    if (!b.desktop) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    b.desktop->ownWindowChanged(kLens, SWP{0, kSide, kSide, 300, 400, 0, kLens, 0, 0}, true);
    std::vector<std::uint32_t> source(kSource * kSource), lens(kSide * kSide);
    const host::gfx::PixelView sv{source.data(), kSource, kSource, kSource};
    const host::gfx::PixelView lv{lens.data(), kSide, kSide, kSide};
    const RECTL area{200, 300, 200 + kSource, 300 + kSource};
    const auto start = Clock::now();
    for (auto _ : state) {
        if (!b.desktop->readScreen(area, sv)) {
            state.SkipWithError("the output could not be read");
            break;
        }
        stretch(sv, lv);
        b.desktop->present(kLens, lv);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["fps"] = static_cast<double>(state.iterations()) / seconds;
    state.counters["Goal"] = 16667e3;  // nanoseconds: one frame of a 60 Hz output
    b.desktop->ownWindowDestroyed(kLens);
}

void report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// Each iteration: `step`, then the time until the client has the axis event; p50 and p99.
template <typename Step>
void timeSteps(benchmark::State& state, sway::TestWindow& client, Step step) {
    std::vector<double> micros;
    for (auto _ : state) {
        const int before = client.axisEvents();
        const auto start = Clock::now();
        step();
        const auto end = start + std::chrono::seconds(5);
        while (client.axisEvents() == before && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (client.axisEvents() == before) {
            state.SkipWithError("no axis event arrived");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    report(state, micros);
}

void WheelLatencyWayland_Ours(benchmark::State& state) {
    bench::SwayBench& b = bench::swayBench();
    if (!b.desktop) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    LiteWindowResources::threadInit(false);
    Settings.ScrollInv = 0;
    b.desktop->movePointer({640, kHeight / 2});
    std::optional<ScrollWindow> scroll;
    scroll.emplace();
    LiteWindow::drainMessages();
    timeSteps(state, b.window, [&] {
        // Two reports in one burst: 9 and 1 scaled lines up make one line step.
        scroll->postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 18), 0);
        scroll->postMsg(UM_DEVICE_MOTION, MPFROM2SHORT(0, 2), 0);
        LiteWindow::drainMessages();
    });
    scroll.reset();
    LiteWindowResources::threadTerm();
}

void WheelLatencyWayland_Peer(benchmark::State& state) {
    bench::SwayBench& b = bench::swayBench();
    if (!b.desktop) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    b.desktop->movePointer({640, kHeight / 2});
    // The client's own virtual pointer, on its own connection: the wheel step in its least.
    timeSteps(state, b.window, [&] { b.window.wheel(); });
}

BENCHMARK(LensFrameWayland200x3_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(WheelLatencyWayland_Ours)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(WheelLatencyWayland_Peer)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
