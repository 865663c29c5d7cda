// KDE's and GNOME's Wayland desktops, each on a private compositor that the program starts
// (kwin_wayland --virtual, mutter --headless, 1280 x 800), with a window of the tests' own:
//  - the lens's screen read on KWin: its screenshot service for the lens's 200 x 200 region.
//    The peer is the obvious other way, the whole output read and the region cut from it.
//  - the mover's question on KWin: a script loaded, run and answered (the pointer and the
//    window list). The peer is the floor of any question to KWin: a bare D-Bus call.
//  - a wheel step's latency on each, from the call to the axis event at the client: KWin's
//    fake input and mutter's remote desktop. The goal is one frame of a 60 Hz output
//    (16.7 ms), the least a user could notice. p50 and p99 are counters (microseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "host/wayland/kwin/fake_input.h"
#include "host/wayland/kwin/kwin_screenshot.h"
#include "host/wayland/kwin/kwin_windows.h"
#include "host/wayland/mutter/mutter_remote_desktop.h"
#include "tests/host/wayland_desktops/desktop_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace host::wayland;
constexpr double kFrameNs = 16667e3;

struct KWinBench {
    wayland_session::Session session;
    SessionBus bus;
    kwin::KWinScripts scripts;
    kwin::FakeInput fake;
    std::unique_ptr<wayland_session::Client> client;
    std::string error;
    bool ready = false;
    KWinBench() {
        ready = session.start(wayland_session::Compositor::kwin, error) &&
                bus.open(session.busAddress(), error) &&
                scripts.start(bus, session.runtimeDir(), error) &&
                (client = session.startClient({"--fullscreen"}, error)) &&
                fake.bind(session.connect(), error);
    }
};

struct MutterBench {
    wayland_session::Session session;
    SessionBus bus;
    mutter::MutterRemoteDesktop remote;
    std::unique_ptr<wayland_session::Client> client;
    std::string error;
    bool ready = false;
    MutterBench() {
        ready = session.start(wayland_session::Compositor::mutter, error) &&
                bus.open(session.busAddress(), error) && remote.start(bus, error) &&
                remote.moveBy(0, 0, error) &&
                (client = session.startClient({"--fullscreen"}, error));
    }
};

KWinBench& kwinBench() {
    static KWinBench b;
    return b;
}

MutterBench& mutterBench() {
    static MutterBench b;
    return b;
}

void ScreenReadKWin200_Ours(benchmark::State& state) {
    KWinBench& b = kwinBench();
    if (!b.ready)
        return state.SkipWithError(b.error.c_str());
    std::vector<std::uint32_t> pels;
    for (auto _ : state)
        if (!kwin::captureRegion(b.bus, {300, 200, 200, 200}, pels, b.error))
            return state.SkipWithError(b.error.c_str());
}

void ScreenReadKWin200_Peer(benchmark::State& state) {
    KWinBench& b = kwinBench();
    if (!b.ready)
        return state.SkipWithError(b.error.c_str());
    std::vector<std::uint32_t> whole, region(200 * 200);
    for (auto _ : state) {
        if (!kwin::captureRegion(b.bus, {0, 0, wayland_session::kWidth, wayland_session::kHeight},
                                 whole, b.error))
            return state.SkipWithError(b.error.c_str());
        for (int y = 0; y < 200; ++y)
            std::copy_n(whole.begin() + (200 + y) * wayland_session::kWidth + 300, 200,
                        region.begin() + y * 200);
        benchmark::DoNotOptimize(region.data());
    }
}

void MoverQuestionKWin_Ours(benchmark::State& state) {
    KWinBench& b = kwinBench();
    if (!b.ready)
        return state.SkipWithError(b.error.c_str());
    kwin::KWinView view;
    for (auto _ : state)
        if (!kwin::queryView(b.scripts, view, b.error))
            return state.SkipWithError(b.error.c_str());
}

void MoverQuestionKWin_Peer(benchmark::State& state) {
    KWinBench& b = kwinBench();
    if (!b.ready)
        return state.SkipWithError(b.error.c_str());
    for (auto _ : state)
        if (!b.bus.call("org.kde.KWin", "/KWin", "org.kde.KWin", "currentDesktop", nullptr, "(i)",
                        b.error))
            return state.SkipWithError(b.error.c_str());
}

// Each iteration: `step`, then the time until the client reports an event with prefix.
template <typename Step>
void timeSteps(benchmark::State& state, wayland_session::Client& client, const char* prefix,
               Step step) {
    std::vector<double> micros;
    std::string line;
    for (auto _ : state) {
        const auto start = Clock::now();
        step();
        if (!client.waitPrefix(prefix, line, 5000))
            return state.SkipWithError("no axis event arrived");
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        client.forget();
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    state.counters["Goal"] = kFrameNs;
}

void WheelLatencyKWin_Ours(benchmark::State& state) {
    KWinBench& b = kwinBench();
    if (!b.ready)
        return state.SkipWithError(b.error.c_str());
    b.fake.moveTo(640, 400);
    b.fake.sync();
    int direction = 1;
    timeSteps(state, *b.client, "axis v", [&] {
        b.fake.scroll(true, direction = -direction);
        b.fake.sync();
    });
}

void WheelLatencyMutter_Ours(benchmark::State& state) {
    MutterBench& b = mutterBench();
    if (!b.ready)
        return state.SkipWithError(b.error.c_str());
    // mutter grows a new window from a smaller one: place the pointer until the window
    // reports it where it was put, so the steps reach it.
    std::string line;
    bool placed = false;
    for (int i = 0; i < 50 && !placed; ++i) {
        b.remote.moveTo(640, 400, wayland_session::kWidth, wayland_session::kHeight, b.error);
        placed = b.client->waitLine(
            [](const std::string& l) { return l == "motion 640 400" || l == "enter 640 400"; },
            line, 100);
    }
    if (!placed)
        return state.SkipWithError("the pointer did not reach the window");
    b.client->forget();
    int direction = 1;
    timeSteps(state, *b.client, "discrete v",
              [&] { b.remote.scroll(true, direction = -direction, b.error); });
}

BENCHMARK(ScreenReadKWin200_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ScreenReadKWin200_Peer)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MoverQuestionKWin_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MoverQuestionKWin_Peer)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WheelLatencyKWin_Ours)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(WheelLatencyMutter_Ours)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
