// Timing a hand-off to a thread that has gone to sleep, as the server's threads meet: one side
// posts at the polling pace, the other wakes, runs and sleeps again. Used by the benchmarks
// of the message queue and of the polling loop.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace bench {

// The polling loop's pace while the device moves.
inline constexpr std::chrono::milliseconds kPollPace{30};

inline std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU time a thread has used, read from any thread.
inline std::int64_t cpuNanos(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline clockid_t cpuClockOf(pthread_t thread) {
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(thread, &clock);
    return clock;
}

// While it lives, the calling thread's timed sleeps end when asked, not up to the kernel's
// default 50 us later, so a timed pause's end is a point both sides of a comparison reach
// alike and the time from it measures their own work.
class PreciseTimers {
  public:
    PreciseTimers() : saved_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
        prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
    }
    ~PreciseTimers() {
        if (saved_ > 0)
            prctl(PR_SET_TIMERSLACK, saved_, 0, 0, 0);
    }
    PreciseTimers(const PreciseTimers&) = delete;
    PreciseTimers& operator=(const PreciseTimers&) = delete;

  private:
    long saved_;
};

// What the receiving thread writes once it runs: which message, and when.
struct Receipt {
    std::atomic<long> seq{0};
    std::atomic<std::int64_t> at{0};

    void mark(long s) {
        at.store(nowNanos(), std::memory_order_relaxed);
        seq.store(s, std::memory_order_release);
    }
    // The poster waits for the receipt without sleeping, so its own wake-up is not timed.
    std::int64_t awaitSeq(long s) const {
        while (seq.load(std::memory_order_acquire) != s)
            sched_yield();
        return at.load(std::memory_order_relaxed);
    }
};

}  // namespace bench
