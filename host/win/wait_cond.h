// A condition variable straight over POSIX threads, on the monotonic clock. The window system
// waits with this rather than std::condition_variable because a thread killed while it waits
// must unwind through the wait, and the standard library's waits cannot be unwound. The
// mutex is a std::mutex held in a std::unique_lock, which releases it during the unwinding.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>
#include <mutex>
#include <optional>

#include "host/win/monotonic_deadline.h"

namespace host::win {

class WaitCond {
  public:
    WaitCond() {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&cond_, &attr);
        pthread_condattr_destroy(&attr);
    }
    ~WaitCond() { pthread_cond_destroy(&cond_); }
    WaitCond(const WaitCond&) = delete;
    WaitCond& operator=(const WaitCond&) = delete;

    // Waits for a notification or, given, that many microseconds; may wake early.
    void wait(std::unique_lock<std::mutex>& held, std::optional<std::int64_t> micros = {}) {
        pthread_mutex_t* m = held.mutex()->native_handle();
        if (!micros) {
            pthread_cond_wait(&cond_, m);
            return;
        }
        const timespec at = monotonicDeadline(*micros);
        pthread_cond_timedwait(&cond_, m, &at);
    }
    void notifyAll() { pthread_cond_broadcast(&cond_); }

  private:
    pthread_cond_t cond_;
};

}  // namespace host::win
