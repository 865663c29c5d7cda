#include "host/kernel/blocking.h"

#include <pthread.h>

#include "host/base/host_lock.h"
#include "host/kernel/thread_registry.h"

namespace host {

[[gnu::hot]] BlockingRegion::BlockingRegion() {
    HostLockRegion noKill;
    threads::ThreadRecord& me = threads::current();
    // Only this thread writes its own running flag, so it reads it without the lock.
    if (!me.running.load(std::memory_order_relaxed))
        return;  // nested, or this thread holds the critical section
    threads::leaveRunning(me);
    released_ = true;
}

[[gnu::hot]] BlockingRegion::~BlockingRegion() noexcept(false) {
    // A thread unwinding from a kill leaves without its share; retiring it releases the rest.
    if (!released_ || detail::threadIsDying())
        return;
    bool joined;
    {
        HostLockRegion noKill;
        threads::ThreadRecord& me = threads::current();
        if (threads::tryJoinRunning(me))
            return;
        threads::Registry& reg = threads::registry();
        std::unique_lock guard(reg.lock);
        joined = threads::joinRunningLocked(guard, me);
    }
    // Killed while away: the kill is pending and takes the thread here or, when the caller
    // still holds host locks, as soon as it releases them; no program code runs first.
    if (!joined)
        pthread_testcancel();
}

void markServiceThread() {
    HostLockRegion noKill;
    threads::ThreadRecord& me = threads::registered();
    threads::Registry& reg = threads::registry();
    std::lock_guard guard(reg.lock);
    me.service = true;
    threads::leaveRunningLocked(me);
}

void setKillWaker(KillWaker* waker) {
    HostLockRegion noKill;
    threads::registered().killWaker.store(waker);
}

void joinHostThreads() {
    HostLockRegion noKill;
    threads::current();
}

}  // namespace host
