// A serial mouse on the simulated host, with time that moves only when the driver waits,
// and a device object whose Perform records every pass.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/devices/serial_ports.h"
#include "host/event_log.h"
#include "host/host_config.h"
#include "host/kernel/clock_test_api.h"
#include "host/sim/console.h"
#include "host/sim/serial_mouse.h"
#include "input/serial_mouse.h"

namespace serial_test {

// argv for the constructor: the program, the options, a null entry.
class Args {
  public:
    Args(std::initializer_list<const char*> options) : argv_{"ambidex"} {
        argv_.insert(argv_.end(), options.begin(), options.end());
        argv_.push_back(nullptr);
    }
    const char* const* argv() const { return argv_.data(); }

  private:
    std::vector<const char*> argv_;
};

struct Pass {
    ULONG state;
    LONG dx, dy;
    ULONG left, right;
    LONG x, y;
    ULONG time;  // host milliseconds
};

class RecordingMouse : public SerialMouse {
  public:
    explicit RecordingMouse(const Args& args) : SerialMouse(args.argv()) {}

    int Perform() override {
        passes.push_back({state, dx, dy, leftButton, rightButton, posX, posY, host::clock::now()});
        if (onPass)
            onPass(passes.size());
        return passes.size() < stopAfter ? 1 : 0;
    }

    std::vector<Pass> passes;
    size_t stopAfter = 1;                // Perform answers 0 on this pass
    std::function<void(size_t)> onPass;  // called with the pass count
};

class SerialMouseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::setHostConfig({});
        host::sim::resetSerialPorts();
        host::installSerialPorts();
        host::sim::setSerialWaitsAdvanceClock(true);
        host::clock::setSleepObserver([](ULONG) { return false; });
        // Host time then moves only when the driver waits, so times can be compared exactly.
        host::clock::setScale(1e-6);
        host::log::clear();
    }
    void TearDown() override { host::clock::setSleepObserver({}); }

    // One port, COM1, with a mouse that identifies with 'M'.
    static void mouseOnCom1(std::vector<BYTE> id = {'M'}) {
        host::sim::setSerialPortCount(1);
        host::sim::connectSerialMouse(1, std::move(id));
    }

    // The category 1 requests recorded since the last clear, as "function params".
    static std::vector<std::string> requests() {
        std::vector<std::string> out;
        for (const auto& e : host::log::events("serial")) {
            if (e.data["request"] != "ioctl")
                continue;
            char function[8];
            std::snprintf(function, sizeof function, "%02X", e.data["function"].get<unsigned>());
            std::string params = e.data["params"];
            out.push_back(params.empty() ? function : std::string(function) + " " + params);
        }
        return out;
    }
};

}  // namespace serial_test
