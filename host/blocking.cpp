#include "host/blocking.h"

#include "host/host_lock.h"
#include "host/thread_registry.h"

namespace host {

BlockingRegion::BlockingRegion() {
    HostLockRegion noKill;
    threads::ThreadRecord& me = threads::current();
    threads::Registry& reg = threads::registry();
    std::lock_guard guard(reg.lock);
    if (!me.running)
        return;  // nested, or this thread holds the critical section
    threads::leaveRunningLocked(me);
    released_ = true;
}

BlockingRegion::~BlockingRegion() noexcept(false) {
    // A thread unwinding from a kill leaves without its share; retiring it releases the rest.
    if (!released_ || detail::threadIsDying())
        return;
    HostLockRegion noKill;
    threads::ThreadRecord& me = threads::current();
    threads::Registry& reg = threads::registry();
    std::unique_lock guard(reg.lock);
    threads::joinRunningLocked(guard, me);
}

void joinHostThreads() {
    HostLockRegion noKill;
    threads::current();
}

}  // namespace host
