// What the window system takes from the kernel module: the host clock, thread ordinals and
// the blocking region that lets the critical section work while a thread waits.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "host/base/host_lock.h"
#include "host/clock.h"
#include "host/kernel.h"
#include "host/kernel/blocking.h"
#include "host/types.h"

namespace host::win {

inline ULONG hostNow() {
    return host::clock::now();
}
inline std::int64_t realMicros(ULONG hostMillis) {
    return host::clock::toRealMicros(hostMillis);
}
using BlockingRegion = host::BlockingRegion;
// Around a wait a kill may end (in the thread's own cancellation state): a scope left without
// returned() is a kill's unwinding, and the blocking region then gives up its share for good.
class KillableWait {
  public:
    KillableWait() = default;
    ~KillableWait() {
        if (!returned_)
            host::detail::markThreadDying();
    }
    KillableWait(const KillableWait&) = delete;
    KillableWait& operator=(const KillableWait&) = delete;
    void returned() { returned_ = true; }

  private:
    bool returned_ = false;
};

inline TID threadOrdinal() {
    PTIB tib = nullptr;
    DosGetInfoBlocks(&tib, nullptr);  // the process block would cost a system call
    return tib && tib->tib_ptib2 ? tib->tib_ptib2->tib2_ultid : 0;
}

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
