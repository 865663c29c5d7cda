// Wheel latency through a real kernel, in the qemu guest only (it needs uinput and starts an
// Xorg with libinput): each iteration sends one wheel step and times it until the X client
// under the pointer has the wheel button press. p50 and p99 in microseconds.
//  - XTestPeer: a bare XTest click on the same server, the path the X11 desktop takes
//    without the service and the least any wheel click costs.
//  - UinputReport: a wheel mouse's report written to uinput, through evdev, udev's device,
//    libinput and the server's input thread.
//  - VirtualWheel: a request to the virtual wheel service and its answer, then the same path
//    from the service's own device.
// Run it as root in the guest: scripts/test-vm.sh BUILD -- BUILD/bench/guest_wheel_latency
#include <benchmark/benchmark.h>

#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "host/wheel/wheel_client.h"
#include "tests/guest/guest_system.h"
#include "tests/guest/virtual_device.h"
#include "tests/guest/xorg_server.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Guest {
    guest::XorgServer x;
    std::unique_ptr<guest::VirtualDevice> mouse;
    std::unique_ptr<guest::WheelWindow> window;
    pid_t service = -1;
    std::string socket = "/tmp/bench-wheel.socket";
    std::unique_ptr<host::wheel::WheelClient> client;
    std::string error;

    Guest() {
        if (!x.ok()) {
            error = "no Xorg (run in the guest as root)";
            return;
        }
        mouse = std::make_unique<guest::VirtualDevice>(guest::DeviceDescription{
            "Bench Wheel Mouse", {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES}});
        if (!mouse->ok() || !x.waitForDevice("Bench Wheel Mouse")) {
            error = "no uinput mouse in X (run in the guest as root)";
            return;
        }
        std::filesystem::remove(socket);
        service = fork();
        if (service == 0) {
            execl(AMBIDEX_WHEEL_BINARY, "ambidex-wheel", "--socket", socket.c_str(), nullptr);
            _exit(127);
        }
        guest::eventually([&] { return std::filesystem::exists(socket); });
        client = std::make_unique<host::wheel::WheelClient>(socket);
        std::string why;
        if (host::wheel::postSteps(*client, true, 1, why) != host::wheel::WheelReply::Done ||
            !x.waitForDevice(host::wheel::DEVICE_NAME)) {
            error = "no virtual wheel: " + why;
            return;
        }
        window = std::make_unique<guest::WheelWindow>(x.display());
        while (window->nextWheelButton(std::chrono::milliseconds(200))) {
        }
    }
    ~Guest() {
        window.reset();
        client.reset();
        if (service > 0) {
            kill(service, SIGTERM);
            waitpid(service, nullptr, 0);
        }
    }
};

Guest& guestDesktop() {
    static Guest g;
    return g;
}

template <typename Step>
void timeSteps(benchmark::State& state, Step step) {
    Guest& g = guestDesktop();
    if (!g.error.empty()) {
        state.SkipWithError(g.error.c_str());
        return;
    }
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        step(++i % 2 ? 1 : -1);
        if (!g.window->nextWheelButton()) {
            state.SkipWithError("no wheel press arrived");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        usleep(3000);  // under the service's rate
    }
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void XTestPeer(benchmark::State& state) {
    timeSteps(state, [](int up) {
        Display* d = guestDesktop().x.display();
        const unsigned button = up > 0 ? 4 : 5;
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
        XFlush(d);
    });
}

void UinputReport(benchmark::State& state) {
    timeSteps(state, [](int up) {
        guest::VirtualDevice& m = *guestDesktop().mouse;
        m.write(EV_REL, REL_WHEEL, up);
        m.write(EV_REL, REL_WHEEL_HI_RES, 120 * up);
        m.report();
    });
}

void VirtualWheel(benchmark::State& state) {
    timeSteps(state, [](int up) {
        std::string error;
        host::wheel::postSteps(*guestDesktop().client, true, up, error);
    });
}

BENCHMARK(XTestPeer)->UseManualTime()->Iterations(300);
BENCHMARK(UinputReport)->UseManualTime()->Iterations(300);
BENCHMARK(VirtualWheel)->UseManualTime()->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
