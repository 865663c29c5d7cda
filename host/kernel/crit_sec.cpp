// The critical section over the running lock. Every host thread holds a share of the running
// lock while it runs program code and gives it up only inside blocking host calls. Entering
// the critical section waits until no other thread holds a share; while it is held no
// thread leaves a blocking call. Threads that want in are served before threads coming back
// from blocking calls, so a busy process cannot keep the critical section out for ever.
//
// A blocking call leaves and rejoins without the registry's lock while no critical section
// is held or wanted, as every sleep and message wait does: the count of running threads and
// the closed flag are sequentially consistent atomics, read and written in opposite orders
// by the two sides (a joiner counts itself and then looks at the flag, a thread entering the
// section raises the flag and then looks at the count), so at least one of them sees the
// other. A joiner that finds the flag raised takes itself off the count again and joins
// under the lock; a leaver that finds it raised wakes the waiting thread under the lock.
#include <cstdio>

#include "host/base/host_lock.h"
#include "host/kernel.h"
#include "host/kernel/thread_registry.h"

namespace host::threads {

bool joinRunningLocked(std::unique_lock<sync::Mutex>& guard, ThreadRecord& record) {
    Registry& reg = registry();
    if (record.running || reg.critOwner == record.ordinal)
        return true;
    while ((reg.critOwner != 0 || reg.critWaiters > 0) && !record.killRequested)
        reg.changed.wait(*guard.mutex());
    if (record.killRequested)
        return false;
    record.running = true;
    record.joined = true;
    reg.runningCount.fetch_add(1);
    return true;
}

void leaveRunningLocked(ThreadRecord& record) {
    if (!record.running)
        return;
    Registry& reg = registry();
    record.running = false;
    reg.runningCount.fetch_sub(1);
    reg.changed.notifyAll();
}

void releaseCritSecLocked(ThreadRecord& record) {
    Registry& reg = registry();
    if (reg.critOwner != record.ordinal)
        return;
    reg.critOwner = 0;
    record.critDepth = 0;
    updateClosedLocked();
    reg.changed.notifyAll();
}

void updateClosedLocked() {
    Registry& reg = registry();
    reg.closed.store(reg.critOwner != 0 || reg.critWaiters > 0);
}

[[gnu::hot]] void leaveRunning(ThreadRecord& self) {
    Registry& reg = registry();
    self.running.store(false, std::memory_order_relaxed);
    reg.runningCount.fetch_sub(1);
    if (reg.closed.load()) {
        // A thread entering the critical section may be waiting for this one.
        std::lock_guard guard(reg.lock);
        reg.changed.notifyAll();
    }
}

[[gnu::hot]] bool tryJoinRunning(ThreadRecord& self) {
    Registry& reg = registry();
    reg.runningCount.fetch_add(1);
    if (!reg.closed.load() && !self.killRequested.load()) {
        self.running.store(true, std::memory_order_relaxed);
        return true;
    }
    reg.runningCount.fetch_sub(1);
    // A thread entering the critical section may have seen this one counted and be waiting.
    std::lock_guard guard(reg.lock);
    reg.changed.notifyAll();
    return false;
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
    updateClosedLocked();  // before the count is read: see the top of the file
    // A wait this long means a thread runs, or waits outside the host, without ever reaching
    // a blocking call: say which, once, since the program will look hung.
    auto patience = host::sync::Deadline::afterMicros(5'000'000);
    bool told = false;
    while ((reg.critOwner != 0 || reg.runningCount > 0) && !me.killRequested) {
        reg.changed.wait(reg.lock, told ? host::sync::Deadline::never() : patience);
        if (!told && patience.passed()) {
            told = true;
            if (reg.runningCount > 0)
                std::fprintf(stderr,
                             "DosEnterCritSec: thread %u waits for thread(s)%s to reach a "
                             "blocking call\n",
                             static_cast<unsigned>(me.ordinal), runningThreadsLocked().c_str());
        }
    }
    --reg.critWaiters;
    if (me.killRequested) {
        // Being killed: it dies when it leaves this call and must not hold the section.
        updateClosedLocked();
        reg.changed.notifyAll();
        return ERROR_INVALID_THREADID;
    }
    reg.critOwner = me.ordinal;
    me.critDepth = 1;
    updateClosedLocked();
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
    reg.runningCount.fetch_add(1);
    updateClosedLocked();
    reg.changed.notifyAll();
    return NO_ERROR;
}
