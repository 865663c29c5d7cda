#include <poll.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "host/base/host_lock.h"
#include "host/clock.h"
#include "host/kernel.h"
#include "host/kernel/blocking.h"
#include "host/kernel/clock_internal.h"
#include "host/kernel/clock_test_api.h"
#include "host/kernel/sleep_internal.h"
#include "host/kernel/sleep_wake.h"

namespace host {

void pauseReal(std::int64_t micros) {
    timespec left{static_cast<time_t>(micros / 1000000),
                  static_cast<long>(micros % 1000000) * 1000};
    // clock_nanosleep is a cancellation point: a thread killed while asleep unwinds here.
    while (left.tv_sec > 0 || left.tv_nsec > 0) {
        timespec rest{};
        detail::CancelPoint killable;
        int rc = clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &rest);
        killable.returned();
        if (rc != EINTR)
            break;
        left = rest;
    }
}

namespace {

// CLOCK_MONOTONIC in microseconds, read without the C++ library's wrapper: a pause that a
// report ends reads it once, and the wrapper is one more library's code found cold.
std::int64_t monotonicMicros() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// As pauseReal, but also ends when deviceFd or, when there is none (-1), wakeFd becomes
// readable.
[[gnu::hot]] void pauseUntilWoken(std::int64_t micros, int wakeFd, int deviceFd) {
    const std::int64_t until = monotonicMicros() + micros;
    for (std::int64_t left = micros; left > 0; left = until - monotonicMicros()) {
        pollfd wake{deviceFd >= 0 ? deviceFd : wakeFd, POLLIN, 0};
        // poll is a cancellation point too; its milliseconds are rounded up, never down.
        detail::CancelPoint killable;
        int rc = poll(&wake, 1, static_cast<int>((left + 999) / 1000));
        killable.returned();
        if (rc > 0 || (rc < 0 && errno != EINTR))
            return;
    }
}

}  // namespace
}  // namespace host

// The calls a moving device makes at every report are marked hot (here, in the clock, the
// running lock, the device table, the record reader and decoder, the message queue and the
// polling loop), which gathers them on a few pages: after every sleep the processor finds
// them cold, and each page fewer is a miss fewer.
[[gnu::hot]] APIRET DosSleep(ULONG msec) {
    host::HostLockRegion noKill;
    host::BlockingRegion blocking;
    std::shared_ptr<host::SleepWake> wake = host::detail::takeArmedWake();
    if (!host::clock::observeSleep(msec)) {
        host::clock::advance(host::clock::skippedSleepLength(msec));
        return NO_ERROR;
    }
    if (msec == 0) {
        sched_yield();  // gives up the processor, as the host's zero sleep does
        return NO_ERROR;
    }
    if (wake)
        host::pauseUntilWoken(host::clock::toRealMicros(msec), wake->fd(), wake->deviceFd());
    else
        host::pauseReal(host::clock::toRealMicros(msec));
    return NO_ERROR;
}

[[gnu::hot]] APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
    if (!pBuf || iStart > iLast)
        return ERROR_INVALID_PARAMETER;
    // Only the millisecond counter is provided; the program asks for nothing else.
    if (iStart != QSV_MS_COUNT || iLast != QSV_MS_COUNT)
        return ERROR_INVALID_PARAMETER;
    if (cbBuf < sizeof(ULONG))
        return ERROR_BUFFER_OVERFLOW;
    ULONG value = host::clock::now();
    std::memcpy(pBuf, &value, sizeof value);
    return NO_ERROR;
}
