// The driver polling loop's two costs: the CPU time of one pass that carries motion (status
// read, Perform, one post to the action window), and how often a resting device wakes the
// input thread once the loop has gone idle, counted per second of host time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "host/clock.h"
#include "host/devices/pointing_driver.h"
#include "host/devices/power_driver.h"
#include "host/kernel/clock_test_api.h"
#include "host/window.h"
#include "input/second_pointer.h"
#include "startup/settings/server_settings.h"
#include "toolkit/lite_window.h"
#include "toolkit/messages.h"
#include "toolkit/thread_resources.h"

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
class Resting : public host::SecondDeviceSource {
  public:
    host::SecondDeviceState take() override { return {}; }
};

class Sink : public LiteWindow {
  public:
    Sink() { objectWindowInit(); }
    MRESULT wndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) override {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
};

void installDriver(std::shared_ptr<host::SecondDeviceSource> source, bool logging) {
    auto driver = std::make_shared<host::PointingDriver>(std::move(source), nullptr);
    driver->setLogging(logging);
    host::PointingDriver::install(driver);
    host::installPowerDriver();
    Settings.TwoEnabled = 1;
    Settings.Func = 2;
    Settings.Source = 4;  // a driver source that needs no stick
}

std::unique_ptr<SecondPointer> makeDevice() {
    const char* argv[] = {"ambidex", nullptr};
    return std::make_unique<SecondPointer>(argv);
}

void motionPass(benchmark::State& state, bool logging) {
    installDriver(std::make_shared<SteadyMotion>(), logging);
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

void BM_MotionPass(benchmark::State& state) {
    motionPass(state, false);
}
BENCHMARK(BM_MotionPass);

// The same pass with the simulated driver recording every request, as tests see it.
void BM_MotionPassDriverLogged(benchmark::State& state) {
    motionPass(state, true);
}
BENCHMARK(BM_MotionPassDriverLogged);

// Runs the real loop on a resting device for a stretch of host time after it has gone idle
// and counts the pauses, each of which ends in one wake-up of the input thread.
void BM_IdleWakeups(benchmark::State& state) {
    installDriver(std::make_shared<Resting>(), false);
    auto device = makeDevice();
    host::clock::setScale(1000.0);  // a host minute in 60 ms
    constexpr ULONG spell = 60000;
    double wakeupsPerSecond = 0;
    for (auto _ : state) {
        ULONG wakeups = 0;
        ULONG first = 0;
        host::clock::setSleepObserver([&](ULONG) {
            ULONG now = host::clock::now();
            if (wakeups++ == 0)
                first = now;
            if (now - first >= spell)
                Settings.requestInputStop();
            return true;  // really wait, on the scaled clock
        });
        device->PollDriver();
        host::clock::setSleepObserver(nullptr);
        wakeupsPerSecond = (wakeups - 1) * 1000.0 / spell;
    }
    host::clock::setScale(1.0);
    state.counters["wakeups_per_host_s"] = wakeupsPerSecond;
}
BENCHMARK(BM_IdleWakeups)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
