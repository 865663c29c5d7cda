/*
 * Turns relative waits into absolute monotonic times and sets condition variables to that same
 * clock, since a timed wait would otherwise read its deadline against CLOCK_REALTIME.
 */
#include "host/kernel/pthread_sync.h"

#include <cerrno>

namespace host::sync {

Deadline Deadline::afterMicros(std::int64_t micros) {
    Deadline d;
    d.forever = false;
    clock_gettime(CLOCK_MONOTONIC, &d.at);
    // The sum can pass one second, so the excess is carried: at 5.7 s, 1500000 micros gives ns =
    // 1200000000, hence 5 + 1 + 1 = 7 s and 200000000 ns.
    std::int64_t ns = d.at.tv_nsec + (micros % 1000000) * 1000;
    d.at.tv_sec += static_cast<time_t>(micros / 1000000 + ns / 1000000000);
    d.at.tv_nsec = static_cast<long>(ns % 1000000000);
    return d;
}

bool Deadline::passed() const {
    if (forever)
        return false;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > at.tv_sec || (now.tv_sec == at.tv_sec && now.tv_nsec >= at.tv_nsec);
}

void initMonotonicCond(pthread_cond_t* c, bool processShared) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (processShared)
        pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_cond_init(c, &attr);
    pthread_condattr_destroy(&attr);
}

bool waitMonotonic(pthread_cond_t* c, pthread_mutex_t* m, const Deadline& deadline) {
    if (deadline.forever) {
        pthread_cond_wait(c, m);
        return true;
    }
    // Any result but ETIMEDOUT counts as woken, spurious wakeups included, so callers must test
    // their condition again.
    return pthread_cond_timedwait(c, m, &deadline.at) != ETIMEDOUT;
}

Cond::Cond() {
    initMonotonicCond(&c_, false);
}

void Cond::reinitialise() {
    initMonotonicCond(&c_, false);
}

bool Cond::wait(pthread_mutex_t* m, const Deadline& deadline) {
    return waitMonotonic(&c_, m, deadline);
}

}  // namespace host::sync
