// The owner's wake-up: a semaphore rather than a condition. A token given before the owner
// sleeps is kept, so the giver needs no lock, and giving costs no system call unless the owner
// is really asleep in the kernel; a condition's waiter takes its mutex back marked contended
// and pays one more system call on every wake-up to release it. Taking holds kills off (a
// cancellation inside the semaphore's wait unwinds through code that never learns it ended):
// a killer gives the token instead, and the taker dies as its wait returns.
#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "host/kernel/blocking.h"
#include "host/win/monotonic_deadline.h"

namespace host::win {

class WakeToken final : public host::KillWaker {
  public:
    WakeToken() { sem_init(&sem_, 0, 0); }
    ~WakeToken() { sem_destroy(&sem_); }
    WakeToken(const WakeToken&) = delete;
    WakeToken& operator=(const WakeToken&) = delete;

    void give() { sem_post(&sem_); }
    void wakeForKill() override { give(); }

    // Waits for a token or, given, that many microseconds; may return early (a signal, a
    // kill). A kill that came meanwhile takes the thread as the wait ends.
    void take(std::optional<std::int64_t> micros) {
        int state;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
        if (!micros) {
            sem_wait(&sem_);
        } else {
            const timespec at = monotonicDeadline(*micros);
            sem_clockwait(&sem_, CLOCK_MONOTONIC, &at);
        }
        pthread_setcancelstate(state, nullptr);
        pthread_testcancel();
    }

    // Forgets tokens left by wakes that came after their sleep had already ended.
    void clear() {
        while (sem_trywait(&sem_) == 0) {
        }
    }

  private:
    sem_t sem_;
};

}  // namespace host::win
