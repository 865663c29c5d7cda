// Inside the host only: the state of one event semaphore, laid out so that it can live in
// memory shared between processes (a robust process-shared mutex and condition variable).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "host/types.h"

namespace host {

struct EventCore {
    std::uint32_t magic;  // kEventCoreMagic once initialised
    std::uint32_t posts;  // posts since the last reset
    pthread_mutex_t lock;
    pthread_cond_t posted;
};

constexpr std::uint32_t kEventCoreMagic = 0x45564e54;

void initEventCore(EventCore& core, bool processShared, bool posted);

// Locks the core; a process that died holding the lock leaves the count consistent, since
// it is one word written under the lock.
void lockEventCore(EventCore& core);
void unlockEventCore(EventCore& core);

}  // namespace host
