#include "host/clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "host/kernel/clock_internal.h"
#include "host/kernel/clock_test_api.h"

namespace host::clock {
namespace {

// Host time is piecewise linear in real time: a scale change starts a new piece at the
// current host time, so the counter never jumps or runs backwards. The piece is read without
// the lock: a polling loop reads the counter at every wake-up, and a lock there is a cold
// cache line more each time. A writer, under the lock, makes the sequence odd before it reads
// the real time the new piece starts at, and even again once the piece is rewritten; a
// reader reads the real time between its two looks at the sequence, and reads again when
// the sequence was odd or has moved. So a reader that used a piece read the real time before
// any later piece began: it never carries an old rate past the point where a slower piece
// (a hold, a lower scale) took over, which would run the counter backwards.
struct Clock {
    std::mutex lock;  // serialises writers and the observer's functions
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::int64_t> pieceStartNs{realNanos()};
    std::atomic<double> hostAtPieceStart{0};  // host ms
    std::atomic<double> hostPerReal{1};
    std::atomic<bool> held{false};  // only advance() moves host time
    // Copies for the readers on every sleep, which need no lock to learn there is no
    // observer or what the scale is.
    std::atomic<bool> observed{false};
    std::atomic<double> scaleNow{1};
    std::shared_ptr<std::function<bool(ULONG)>> observer;
    std::shared_ptr<std::function<ULONG(ULONG)>> skippedLength;

    // The steady clock's own reading (CLOCK_MONOTONIC), taken without the C++ library's
    // wrapper: one library fewer for a woken polling loop to find cold.
    static std::int64_t realNanos() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    static double hostAt(double hostStart, std::int64_t startNs, double perReal, bool still,
                         std::int64_t nowNs) {
        return still ? hostStart : hostStart + static_cast<double>(nowNs - startNs) / 1e6 * perReal;
    }
    // Neither the reader's second look at the sequence may come before its reading of the
    // real time, nor the writer's reading of the real time before every reader can see its
    // odd sequence. The time stamp counter behind the real time is read outside the memory
    // order, hence the instruction fence after the memory fence.
    static void orderClockRead() {
        std::atomic_thread_fence(std::memory_order_seq_cst);
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_lfence();
#endif
    }
    double hostNow() const {
        for (;;) {
            const std::uint32_t before = sequence.load(std::memory_order_acquire);
            const double hostStart = hostAtPieceStart.load(std::memory_order_relaxed);
            const std::int64_t startNs = pieceStartNs.load(std::memory_order_relaxed);
            const double perReal = hostPerReal.load(std::memory_order_relaxed);
            const bool still = held.load(std::memory_order_relaxed);
            const std::int64_t nowNs = realNanos();
            orderClockRead();
            if ((before & 1) == 0 && sequence.load(std::memory_order_relaxed) == before)
                return hostAt(hostStart, startNs, perReal, still, nowNs);
        }
    }
    // Starts a new piece at the current host time plus `step`. Call with the lock held.
    void newPieceLocked(double step, double perReal, bool still) {
        const std::uint32_t s = sequence.load(std::memory_order_relaxed);
        sequence.store(s + 1, std::memory_order_relaxed);
        orderClockRead();
        const std::int64_t nowNs = realNanos();
        const double hostStart = hostAt(hostAtPieceStart.load(std::memory_order_relaxed),
                                        pieceStartNs.load(std::memory_order_relaxed),
                                        hostPerReal.load(std::memory_order_relaxed),
                                        held.load(std::memory_order_relaxed), nowNs) +
                                 step;
        hostAtPieceStart.store(hostStart, std::memory_order_relaxed);
        pieceStartNs.store(nowNs, std::memory_order_relaxed);
        hostPerReal.store(perReal, std::memory_order_relaxed);
        held.store(still, std::memory_order_relaxed);
        sequence.store(s + 2, std::memory_order_release);
    }
};

Clock& theClock() {
    static Clock* clock = new Clock;  // still read by threads running at exit
    return *clock;
}

// Process start is when the host library is initialised, not the first call.
[[maybe_unused]] const Clock& startedAtLoad = theClock();

}  // namespace

[[gnu::hot]] ULONG now() {
    // The host counter is 32 bits and wraps, as the host's does after 49 days. Host time is
    // never negative, so the low 32 bits of its whole milliseconds are that count.
    return static_cast<ULONG>(static_cast<std::uint64_t>(theClock().hostNow()));
}

void setScale(double hostPerReal) {
    // Beyond these the conversions to and from real time lose the host's milliseconds.
    if (!(hostPerReal >= 1e-9 && hostPerReal <= 1e9))
        return;
    Clock& c = theClock();
    std::lock_guard guard(c.lock);
    c.newPieceLocked(0, hostPerReal, c.held.load(std::memory_order_relaxed));
    c.scaleNow.store(hostPerReal);
}

[[gnu::hot]] double scale() {
    return theClock().scaleNow.load();
}

[[gnu::hot]] std::int64_t toRealMicros(ULONG hostMillis) {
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
    c.newPieceLocked(0, c.hostPerReal.load(std::memory_order_relaxed), held);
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
    c.newPieceLocked(ms, c.hostPerReal.load(std::memory_order_relaxed),
                     c.held.load(std::memory_order_relaxed));
}

[[gnu::hot]] bool observeSleep(ULONG ms) {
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
