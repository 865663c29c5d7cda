// What the window system takes from the kernel module: the host clock, thread ordinals and
// the blocking region that lets the critical section work while a thread waits.
#pragma once

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "host/types.h"

#if __has_include("host/blocking.h")
#include "host/blocking.h"
#include "host/clock.h"
#include "host/kernel.h"

namespace host::win {

inline ULONG hostNow() {
    return host::clock::now();
}
inline std::int64_t realMicros(ULONG hostMillis) {
    return host::clock::toRealMicros(hostMillis);
}
using BlockingRegion = host::BlockingRegion;

inline TID threadOrdinal() {
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    DosGetInfoBlocks(&tib, &pib);
    return tib && tib->tib_ptib2 ? tib->tib_ptib2->tib2_ultid : 0;
}

}  // namespace host::win

#else
// Stand-ins until the kernel module is there: real time, ordinals counted here.
namespace host::win {

inline ULONG hostNow() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<ULONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
}
inline std::int64_t realMicros(ULONG hostMillis) {
    return std::int64_t{hostMillis} * 1000;
}
struct BlockingRegion {
    BlockingRegion() {}
    ~BlockingRegion() {}
};

inline TID threadOrdinal() {
    static std::atomic<TID> next{1};
    thread_local TID ordinal = next++;
    return ordinal;
}

}  // namespace host::win
#endif

namespace host::win {

// The host time to stamp a message with, to within a few real milliseconds: the precise
// clock costs more than a whole post, so it is read again only when the coarse one moves.
inline ULONG messageTime() {
    thread_local long lastCoarse = -1;
    thread_local ULONG cached = 0;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    long coarse = ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
    if (coarse != lastCoarse) {
        lastCoarse = coarse;
        cached = hostNow();
    }
    return cached;
}

}  // namespace host::win
