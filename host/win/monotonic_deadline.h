// The moment `micros` from now on the monotonic clock, for the timed waits of the window
// system (negative waits end at once).
#pragma once

#include <time.h>

#include <cstdint>

namespace host::win {

inline timespec monotonicDeadline(std::int64_t micros) {
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    const std::int64_t us = micros > 0 ? micros : 0;
    at.tv_sec += static_cast<time_t>(us / 1000000);
    at.tv_nsec += static_cast<long>(us % 1000000) * 1000;
    if (at.tv_nsec >= 1000000000) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000;
    }
    return at;
}

}  // namespace host::win
