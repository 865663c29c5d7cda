// The critical section over the running lock. Every host thread holds a share of the running
// lock while it runs program code and gives it up only inside blocking host calls. Entering
// the critical section waits until no other thread holds a share; while it is held no
// thread leaves a blocking call. Threads that want in are served before threads coming back
// from blocking calls, so a busy process cannot keep the critical section out for ever.
#include "host/host_lock.h"
#include "host/kernel.h"
#include "host/thread_registry.h"

namespace host::threads {

void joinRunningLocked(std::unique_lock<sync::Mutex>& guard, ThreadRecord& record) {
    Registry& reg = registry();
    if (record.running || reg.critOwner == record.ordinal)
        return;
    while (reg.critOwner != 0 || reg.critWaiters > 0)
        reg.changed.wait(*guard.mutex());
    record.running = true;
    ++reg.runningCount;
}

void leaveRunningLocked(ThreadRecord& record) {
    if (!record.running)
        return;
    Registry& reg = registry();
    record.running = false;
    --reg.runningCount;
    reg.changed.notifyAll();
}

void releaseCritSecLocked(ThreadRecord& record) {
    Registry& reg = registry();
    if (reg.critOwner != record.ordinal)
        return;
    reg.critOwner = 0;
    record.critDepth = 0;
    reg.changed.notifyAll();
}

}  // namespace host::threads

using namespace host::threads;

APIRET DosEnterCritSec() {
    host::HostLockRegion noKill;
    ThreadRecord& me = current();
    Registry& reg = registry();
    std::unique_lock guard(reg.lock);
    if (reg.critOwner == me.ordinal) {
        ++me.critDepth;
        return NO_ERROR;
    }
    leaveRunningLocked(me);
    ++reg.critWaiters;
    while (reg.critOwner != 0 || reg.runningCount > 0)
        reg.changed.wait(reg.lock);
    --reg.critWaiters;
    reg.critOwner = me.ordinal;
    me.critDepth = 1;
    return NO_ERROR;
}

APIRET DosExitCritSec() {
    host::HostLockRegion noKill;
    ThreadRecord& me = current();
    Registry& reg = registry();
    std::unique_lock guard(reg.lock);
    if (reg.critOwner != me.ordinal)
        return ERROR_CRITSEC_UNDERFLOW;
    if (--me.critDepth > 0)
        return NO_ERROR;
    reg.critOwner = 0;
    // The leaving thread goes straight back to program code, ahead of waiting joiners.
    me.running = true;
    ++reg.runningCount;
    reg.changed.notifyAll();
    return NO_ERROR;
}
