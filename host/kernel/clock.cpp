#include "host/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

#include "host/kernel/clock_internal.h"
#include "host/kernel/clock_test_api.h"

namespace host::clock {
namespace {

using Steady = std::chrono::steady_clock;

// Host time is piecewise linear in real time: a scale change starts a new piece at the
// current host time, so the counter never jumps or runs backwards.
struct Clock {
    std::mutex lock;
    Steady::time_point pieceStart = Steady::now();
    double hostAtPieceStart = 0;  // host ms
    double hostPerReal = 1;
    bool held = false;  // only advance() moves host time
    // Copies for the readers on every sleep, which need no lock to learn there is no
    // observer or what the scale is.
    std::atomic<bool> observed{false};
    std::atomic<double> scaleNow{1};
    std::shared_ptr<std::function<bool(ULONG)>> observer;
    std::shared_ptr<std::function<ULONG(ULONG)>> skippedLength;

    double hostNowLocked() const {
        if (held)
            return hostAtPieceStart;
        double realMs =
            std::chrono::duration<double, std::milli>(Steady::now() - pieceStart).count();
        return hostAtPieceStart + realMs * hostPerReal;
    }
};

Clock& theClock() {
    static Clock* clock = new Clock;  // still read by threads running at exit
    return *clock;
}

// Process start is when the host library is initialised, not the first call.
[[maybe_unused]] const Clock& startedAtLoad = theClock();

}  // namespace

ULONG now() {
    Clock& c = theClock();
    std::lock_guard guard(c.lock);
    // The host counter is 32 bits and wraps, as the host's does after 49 days.
    return static_cast<ULONG>(std::fmod(c.hostNowLocked(), 4294967296.0));
}

void setScale(double hostPerReal) {
    // Beyond these the conversions to and from real time lose the host's milliseconds.
    if (!(hostPerReal >= 1e-9 && hostPerReal <= 1e9))
        return;
    Clock& c = theClock();
    std::lock_guard guard(c.lock);
    c.hostAtPieceStart = c.hostNowLocked();
    c.pieceStart = Steady::now();
    c.hostPerReal = hostPerReal;
    c.scaleNow.store(hostPerReal);
}

double scale() {
    return theClock().scaleNow.load();
}

std::int64_t toRealMicros(ULONG hostMillis) {
    double micros = std::ceil(hostMillis * 1000.0 / scale());
    return micros < static_cast<double>(kLongestRealWaitMicros) ? static_cast<std::int64_t>(micros)
                                                                : kLongestRealWaitMicros;
}

void setSleepObserver(std::function<bool(ULONG ms)> observer) {
    Clock& c = theClock();
    std::lock_guard guard(c.lock);
    c.observer =
        observer ? std::make_shared<std::function<bool(ULONG)>>(std::move(observer)) : nullptr;
    c.observed.store(c.observer != nullptr);
}

void holdStill(bool held) {
    Clock& c = theClock();
    std::lock_guard guard(c.lock);
    c.hostAtPieceStart = c.hostNowLocked();
    c.pieceStart = Steady::now();
    c.held = held;
}

void setSkippedSleepLength(std::function<ULONG(ULONG ms)> length) {
    Clock& c = theClock();
    std::lock_guard guard(c.lock);
    c.skippedLength =
        length ? std::make_shared<std::function<ULONG(ULONG)>>(std::move(length)) : nullptr;
}

ULONG skippedSleepLength(ULONG ms) {
    std::shared_ptr<std::function<ULONG(ULONG)>> length;
    {
        Clock& c = theClock();
        std::lock_guard guard(c.lock);
        length = c.skippedLength;
    }
    return length ? std::min(ms, (*length)(ms)) : ms;
}

void advance(ULONG ms) {
    Clock& c = theClock();
    std::lock_guard guard(c.lock);
    c.hostAtPieceStart += ms;
}

bool observeSleep(ULONG ms) {
    if (!theClock().observed.load())
        return true;
    std::shared_ptr<std::function<bool(ULONG)>> observer;
    {
        Clock& c = theClock();
        std::lock_guard guard(c.lock);
        observer = c.observer;
    }
    // Called without the clock's lock: the observer may read the clock or sleep itself.
    return observer ? (*observer)(ms) : true;
}

}  // namespace host::clock
