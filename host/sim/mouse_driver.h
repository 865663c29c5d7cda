// The simulated "MOUSE$" driver for tests and scenarios: a second device played from a
// script of reports, and a pointing stick with memory locations. Install it once, then
// script reports, configure the driver and read back what the program left in it.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "host/devices/pointing_device.h"
#include "host/devices/pointing_driver.h"
#include "host/devices/stick_protocol.h"
#include "host/kernel/sleep_wake.h"

namespace host::sim {

// One report of the second device, due at a host time (host::clock::now()).
struct MouseReport {
    LONG dx = 0;
    LONG dy = 0;
    BYTE buttons = 0;  // held after this report
    BYTE scroll = 0;   // a scroll command the driver reports once
    ULONG at = 0;      // host milliseconds; 0 is due at once
};

// Due reports are folded into one status read the way a driver does: motion adds up, but a
// read stops after a button change, and carries one scroll command at most.
class ScriptedSecondDevice : public SecondDeviceSource {
  public:
    void queue(const MouseReport& report);
    void queue(const std::vector<MouseReport>& reports);
    void clear();
    std::size_t pending() const;

    // Called at the start of every status read with its number (1 for the first), before
    // the due reports are taken; a test can queue what that read should see.
    void setReadHook(std::function<void(unsigned read)> hook);
    unsigned reads() const;

    SecondDeviceState take() override;
    // A report has come due (the scenario's timeline says so at its time): a polling loop
    // that found nothing and is pausing wakes now, as it does for a real device's input.
    void reportDue();

  private:
    mutable std::mutex lock_;
    std::shared_ptr<SleepWake> wake_ = std::make_shared<SleepWake>();
    bool armed_ = false;  // the reading thread's next pause ends at reportDue
    std::deque<MouseReport> reports_;
    BYTE buttons_ = 0;
    unsigned reads_ = 0;
    std::function<void(unsigned)> hook_;
};

// A stick that answers E1 (0x01-style identification and a version), E2 L (the byte at
// location L), E2 47 L M (flip bits M at L) and E2 81 L V (write V at L). Every command it
// receives is logged as a "stick" event with its bytes.
class SimStick : public StickProtocol {
  public:
    void setIdentification(BYTE id, BYTE version);
    void setMemory(BYTE location, BYTE value);
    BYTE memory(BYTE location) const;
    std::vector<std::vector<BYTE>> commands() const;  // every complete command so far

  private:
    std::pair<BYTE, BYTE> identify() override;
    BYTE load(BYTE location) override;
    void store(BYTE location, BYTE value) override;
    void executed(const std::vector<BYTE>& command) override;

    mutable std::mutex lock_;
    BYTE id_ = 0x01;
    BYTE version_ = 0x0B;
    std::array<BYTE, 256> memory_{};
    std::vector<std::vector<BYTE>> commands_;
};

struct MouseDriverSim {
    std::shared_ptr<ScriptedSecondDevice> device;
    std::shared_ptr<SimStick> stick;
    std::shared_ptr<PointingDriver> driver;
};

// Registers a fresh simulated "MOUSE$" (replacing any earlier one) and returns its parts.
MouseDriverSim& installMouseDriver();
// The installed one; installs it first if there is none.
MouseDriverSim& mouseDriver();
// The installed one, or null when there is none (never installed, or taken away).
MouseDriverSim* installedMouseDriver();
// Takes "MOUSE$" away: later opens fail as for a machine without the driver.
void removeMouseDriver();

}  // namespace host::sim
