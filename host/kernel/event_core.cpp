/*
 * Sets up, locks and unlocks the mutex, condition variable and post count of one event, for use by
 * one process or several.
 */
#include "host/kernel/event_core.h"

#include <cerrno>

#include "host/kernel/pthread_sync.h"

namespace host {

void initEventCore(EventCore& core, bool processShared, bool posted) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    if (processShared) {
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    }
    pthread_mutex_init(&core.lock, &attr);
    pthread_mutexattr_destroy(&attr);
    sync::initMonotonicCond(&core.posted, processShared);
    core.posts = posted ? 1 : 0;
    // Stored last with release order, so a thread that loads the magic with acquire and sees it
    // also sees the finished lock and count.
    __atomic_store_n(&core.magic, kEventCoreMagic, __ATOMIC_RELEASE);
}

void lockEventCore(EventCore& core) {
    if (pthread_mutex_lock(&core.lock) == EOWNERDEAD)
        pthread_mutex_consistent(&core.lock);
}

void unlockEventCore(EventCore& core) {
    pthread_mutex_unlock(&core.lock);
}

}  // namespace host
