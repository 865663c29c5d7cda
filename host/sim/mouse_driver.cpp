/*
 * Plays the second device and the pointing stick from memory and wires both into a PointingDriver.
 * Queued reports wait for their time on the host clock; take() folds those that are due into one
 * read, and when it has nothing to give it arms a wake that reportDue() rings. The stick is a
 * table of bytes plus a list of the commands it was given. The install functions track the latest
 * set of objects under a lock of their own.
 */
#include "host/sim/mouse_driver.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "host/clock.h"
#include "host/devices/hex_text.h"
#include "host/event_log.h"

namespace host::sim {
namespace {

// Many large reports folded into one read stay at the largest motion a read can carry.
LONG saturatingAdd(LONG a, LONG b) {
    // Added in 64 bits because overflow of a signed LONG is undefined: 2147483647 + 1 stays at
    // 2147483647.
    std::int64_t sum = std::int64_t{a} + b;
    return static_cast<LONG>(std::clamp<std::int64_t>(sum, std::numeric_limits<LONG>::min(),
                                                      std::numeric_limits<LONG>::max()));
}

}  // namespace

void ScriptedSecondDevice::queue(const MouseReport& report) {
    std::lock_guard guard(lock_);
    reports_.push_back(report);
}

void ScriptedSecondDevice::queue(const std::vector<MouseReport>& reports) {
    std::lock_guard guard(lock_);
    reports_.insert(reports_.end(), reports.begin(), reports.end());
}

void ScriptedSecondDevice::clear() {
    std::lock_guard guard(lock_);
    reports_.clear();
    // Set directly rather than through a report, so the next read shows no buttons down but does
    // not count that as a change.
    buttons_ = 0;
}

std::size_t ScriptedSecondDevice::pending() const {
    std::lock_guard guard(lock_);
    return reports_.size();
}

void ScriptedSecondDevice::setReadHook(std::function<void(unsigned)> hook) {
    std::lock_guard guard(lock_);
    hook_ = std::move(hook);
}

unsigned ScriptedSecondDevice::reads() const {
    std::lock_guard guard(lock_);
    return reads_;
}

SecondDeviceState ScriptedSecondDevice::take() {
    std::function<void(unsigned)> hook;
    unsigned read;
    {
        std::lock_guard guard(lock_);
        read = ++reads_;
        // Copied so that setReadHook() may replace the hook while this one runs.
        hook = hook_;
    }
    if (hook)
        hook(read);  // outside the lock: the hook queues reports
    std::lock_guard guard(lock_);
    SecondDeviceState out;
    const BYTE before = buttons_;
    ULONG now = reports_.empty() ? 0 : clock::now();
    // Only the front report's time is looked at, so a report that is due still waits behind one
    // queued earlier with a later time.
    while (!reports_.empty() && reports_.front().at <= now) {
        const MouseReport& r = reports_.front();
        if (r.scroll && out.scroll)
            break;  // one command per read
        out.dx = saturatingAdd(out.dx, r.dx);
        out.dy = saturatingAdd(out.dy, r.dy);
        if (r.scroll)
            out.scroll = r.scroll;
        bool changed = r.buttons != buttons_;
        // The report's motion and buttons are both taken before the loop stops. With a press and a
        // release both due, this read returns the press and the next one the release.
        buttons_ = r.buttons;
        reports_.pop_front();
        if (changed)
            break;  // never fold across a button change: a short click survives
    }
    out.buttons = buttons_;
    const bool buttonsChanged = buttons_ != before;
    const bool nothing = out.dx == 0 && out.dy == 0 && out.scroll == 0 && !buttonsChanged;
    // Arming happens under the lock that reportDue() also takes, so a ring cannot slip in between
    // finding nothing and being armed.
    if (nothing) {
        wake_->armCallingThread();
        armed_ = true;
    } else {
        SleepWake::disarmCallingThread();
        armed_ = false;
    }
    return out;
}

void ScriptedSecondDevice::reportDue() {
    std::lock_guard guard(lock_);
    // Rings at most once for each arming. With no reader armed there is nothing to do, since the
    // next take() looks at the queue itself.
    if (armed_) {
        armed_ = false;
        wake_->ring();
    }
}

void SimStick::setIdentification(BYTE id, BYTE version) {
    std::lock_guard guard(lock_);
    id_ = id;
    version_ = version;
}

void SimStick::setMemory(BYTE location, BYTE value) {
    std::lock_guard guard(lock_);
    memory_[location] = value;
}

BYTE SimStick::memory(BYTE location) const {
    std::lock_guard guard(lock_);
    return memory_[location];
}

std::vector<std::vector<BYTE>> SimStick::commands() const {
    std::lock_guard guard(lock_);
    return commands_;
}

std::pair<BYTE, BYTE> SimStick::identify() {
    std::lock_guard guard(lock_);
    return {id_, version_};
}

BYTE SimStick::load(BYTE location) {
    std::lock_guard guard(lock_);
    return memory_[location];
}

void SimStick::store(BYTE location, BYTE value) {
    std::lock_guard guard(lock_);
    // The same table that setMemory() and memory() use, so a test can read back what was stored
    // here.
    memory_[location] = value;
}

void SimStick::executed(const std::vector<BYTE>& command) {
    log::record("stick", {{"command", hexText(command.data(), command.size())}});
    std::lock_guard guard(lock_);
    commands_.push_back(command);
}

namespace {

std::mutex installLock;
MouseDriverSim* installed = nullptr;
bool removed = false;  // "MOUSE$" was taken away after the last install
// Every driver made stays for the process: open handles may outlive a reinstall.
auto* everyDriver = new std::vector<std::unique_ptr<MouseDriverSim>>;

}  // namespace

MouseDriverSim& installMouseDriver() {
    std::lock_guard guard(installLock);
    // The vector holds pointers, so the objects keep their addresses when it grows and references
    // handed out earlier stay valid.
    everyDriver->push_back(std::make_unique<MouseDriverSim>());
    MouseDriverSim* sim = everyDriver->back().get();
    sim->device = std::make_shared<ScriptedSecondDevice>();
    sim->stick = std::make_shared<SimStick>();
    // The driver shares the device and the stick with the returned object, so what a test scripts
    // there is what the driver reads.
    sim->driver = std::make_shared<PointingDriver>(sim->device, sim->stick);
    PointingDriver::install(sim->driver);
    installed = sim;
    removed = false;
    return *sim;
}

MouseDriverSim& mouseDriver() {
    {
        // The lock is released before installMouseDriver() is called, because that function takes
        // it again and the mutex is not recursive.
        std::lock_guard guard(installLock);
        if (installed)
            return *installed;
    }
    return installMouseDriver();
}

MouseDriverSim* installedMouseDriver() {
    std::lock_guard guard(installLock);
    return removed ? nullptr : installed;
}

void removeMouseDriver() {
    unregisterDevice("MOUSE$");
    std::lock_guard guard(installLock);
    // The pointer to the last set stays, so mouseDriver() still returns it after a removal, while
    // installedMouseDriver() gives null until the next install.
    removed = true;
}

}  // namespace host::sim
