#include "host/kernel/thread_registry.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <map>

#include "host/base/host_lock.h"

namespace host::threads {
namespace {

struct Table {
    Registry registry;
    std::map<TID, std::shared_ptr<ThreadRecord>> records;
};

Table& table() {
    static Table* t = new Table;  // thread-local destructors still use it at exit
    return *t;
}

thread_local std::shared_ptr<ThreadRecord> self;
thread_local bool selfRetired = false;

// A thread the host did not start leaves the table when its thread-local storage goes.
struct AdoptedThread {
    bool armed = false;
    ~AdoptedThread() {
        if (!armed)
            return;
        if (self && !self->createdByHost) {
            detail::markThreadDying();
            retire(*self);
        }
        selfRetired = true;
    }
};
thread_local AdoptedThread adopted;

void fillInfoBlock(ThreadRecord& r) {
    r.tib.tib_ptib2 = &r.tib2;
    r.tib2.tib2_ultid = r.ordinal;
    r.tib2.tib2_ulpri = (PRTYC_REGULAR << 8);
}

// A forked child has only the forking thread: forget the others. The forking thread holds
// the registry's lock across the fork, so the child's copy is consistent and held by the one
// thread the child has, which releases it when done (initialising a held mutex again would
// be undefined). No thread of the child waits on the condition: it starts afresh.
void prepareFork() {
    table().registry.lock.lock();
}
void parentAfterFork() {
    table().registry.lock.unlock();
}
void childAfterFork() {
    Table& t = table();
    t.registry.changed.reinitialise();
    for (auto it = t.records.begin(); it != t.records.end();) {
        if (it->second != self) {
            it = t.records.erase(it);
        } else {
            ++it;
        }
    }
    t.registry.critOwner = 0;
    t.registry.critWaiters = 0;
    t.registry.closed = false;
    t.registry.runningCount = 0;
    if (self) {
        self->linuxTid = static_cast<pid_t>(syscall(SYS_gettid));
        self->critDepth = 0;
        self->running = self->joined && !self->service;
        t.registry.runningCount = self->running ? 1 : 0;
    }
    t.registry.lock.unlock();
}

[[maybe_unused]] const int forkHandlers =
    pthread_atfork(prepareFork, parentAfterFork, childAfterFork);

}  // namespace

[[gnu::hot]] Registry& registry() {
    return table().registry;
}

std::shared_ptr<ThreadRecord> findLocked(TID tid) {
    auto& records = table().records;
    auto it = records.find(tid);
    return it == records.end() ? nullptr : it->second;
}

void insertLocked(std::shared_ptr<ThreadRecord> record) {
    fillInfoBlock(*record);
    table().records[record->ordinal] = std::move(record);
}

std::string runningThreadsLocked() {
    std::string list;
    for (auto& [tid, record] : table().records)
        if (record->running)
            list.append(" ").append(std::to_string(tid));
    return list;
}

void eraseLocked(TID tid) {
    table().records.erase(tid);
}

void setCurrent(std::shared_ptr<ThreadRecord> record) {
    self = std::move(record);
}

[[gnu::hot]] ThreadRecord& registered() {
    if (self)
        return *self;
    HostLockRegion noKill;
    auto record = std::make_shared<ThreadRecord>();
    record->linuxTid = static_cast<pid_t>(syscall(SYS_gettid));
    record->handle = pthread_self();
    record->started = true;
    // A thread registering again from a late thread-local destructor never joins.
    record->service = selfRetired;
    Registry& reg = registry();
    std::lock_guard guard(reg.lock);
    record->ordinal = reg.nextOrdinal++;
    insertLocked(record);
    self = record;
    if (!selfRetired)
        adopted.armed = true;  // its destructor retires the thread when it ends
    return *record;
}

[[gnu::hot]] ThreadRecord& current() {
    ThreadRecord& me = registered();
    if (me.joined || me.service)
        return me;
    HostLockRegion noKill;
    Registry& reg = registry();
    std::unique_lock guard(reg.lock);
    (void)joinRunningLocked(guard, me);  // only created threads can be killed
    return me;
}

void retire(ThreadRecord& record) {
    {
        Registry& reg = registry();
        std::lock_guard guard(reg.lock);
        leaveRunningLocked(record);
        releaseCritSecLocked(record);
        eraseLocked(record.ordinal);
        reg.changed.notifyAll();
    }
    mutexsem::abandonOwnedBy(record.ordinal);
}

}  // namespace host::threads
