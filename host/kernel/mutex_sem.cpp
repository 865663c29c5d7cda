// Mutex semaphores, private to the process. The owner may request again (each request needs
// its release); a thread that ends while owning one passes it on as "owner died".
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/base/host_lock.h"
#include "host/clock.h"
#include "host/kernel.h"
#include "host/kernel/blocking.h"
#include "host/kernel/pthread_sync.h"
#include "host/kernel/sem_names.h"
#include "host/kernel/thread_registry.h"

namespace {

// Distinct from event semaphore handles, so one kind is never taken for the other.
constexpr HMTX kFirstHandle = 0x10001;
constexpr ULONG kMaxRequests = 0xFFFF;

struct MutexSem {
    host::sync::Mutex lock;
    host::sync::Cond released;
    std::string name;
    TID owner = 0;
    ULONG requests = 0;
    bool ownerDied = false;
    int waiters = 0;
};

struct MutexTable {
    std::mutex lock;
    std::map<HMTX, std::shared_ptr<MutexSem>> sems;
};

MutexTable& table() {
    static auto* t = new MutexTable;
    return *t;
}

std::shared_ptr<MutexSem> find(HMTX h) {
    MutexTable& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.sems.find(h);
    return it == t.sems.end() ? nullptr : it->second;
}

TID me() {
    return host::threads::current().ordinal;
}

}  // namespace

namespace host::mutexsem {

void abandonOwnedBy(TID tid) {
    std::vector<std::shared_ptr<MutexSem>> all;
    {
        MutexTable& t = table();
        std::lock_guard guard(t.lock);
        for (auto& [h, sem] : t.sems)
            all.push_back(sem);
    }
    for (auto& sem : all) {
        std::lock_guard guard(sem->lock);
        if (sem->owner != tid)
            continue;
        sem->owner = 0;
        sem->requests = 0;
        sem->ownerDied = true;
        sem->released.notifyAll();
    }
}

}  // namespace host::mutexsem

APIRET DosCreateMutexSem(PCSZ name, PHMTX phmtx, ULONG, BOOL state) {
    if (!phmtx)
        return ERROR_INVALID_PARAMETER;
    host::HostLockRegion noKill;
    std::string key;
    if (name && *name) {
        APIRET rc = host::semNameKey(name, key);
        if (rc != NO_ERROR)
            return rc;
    }
    auto sem = std::make_shared<MutexSem>();
    sem->name = key;
    if (state) {
        sem->owner = me();
        sem->requests = 1;
    }
    MutexTable& t = table();
    std::lock_guard guard(t.lock);
    if (!key.empty()) {
        for (auto& [h, other] : t.sems)
            if (other->name == key)
                return ERROR_DUPLICATE_NAME;
    }
    HMTX h = kFirstHandle;
    while (t.sems.count(h))
        ++h;
    t.sems.emplace(h, std::move(sem));
    *phmtx = h;
    return NO_ERROR;
}

namespace {

// Takes ownership; the lock of the semaphore is held.
APIRET takeOwnership(MutexSem& sem, TID self) {
    sem.owner = self;
    sem.requests = 1;
    if (!sem.ownerDied)
        return NO_ERROR;
    sem.ownerDied = false;
    return ERROR_SEM_OWNER_DIED;  // the caller owns it now; what it guards may be half-done
}

}  // namespace

APIRET DosRequestMutexSem(HMTX hmtx, ULONG msec) {
    host::HostLockRegion noKill;
    auto sem = find(hmtx);
    if (!sem)
        return ERROR_INVALID_HANDLE;
    TID self = me();
    {
        std::lock_guard guard(sem->lock);
        if (sem->owner == self) {
            if (sem->requests >= kMaxRequests)
                return ERROR_TOO_MANY_SEM_REQUESTS;
            ++sem->requests;
            return NO_ERROR;
        }
        if (sem->owner == 0)
            return takeOwnership(*sem, self);
        if (msec == SEM_IMMEDIATE_RETURN)
            return ERROR_TIMEOUT;
    }
    auto deadline = msec == SEM_INDEFINITE_WAIT
                        ? host::sync::Deadline::never()
                        : host::sync::Deadline::afterMicros(host::clock::toRealMicros(msec));
    // The semaphore's lock goes before the running lock is taken back (guard is destroyed
    // first), so a thread in the critical section can always get at the semaphore.
    host::BlockingRegion blocking;
    std::unique_lock guard(sem->lock);
    ++sem->waiters;
    struct Leave {
        MutexSem& s;
        ~Leave() { --s.waiters; }
    } leave{*sem};
    while (sem->owner != 0) {
        host::detail::CancelPoint killable;
        bool inTime = sem->released.wait(sem->lock, deadline);
        killable.returned();
        if (!inTime && sem->owner != 0)
            return ERROR_TIMEOUT;
    }
    return takeOwnership(*sem, self);
}

APIRET DosReleaseMutexSem(HMTX hmtx) {
    host::HostLockRegion noKill;
    auto sem = find(hmtx);
    if (!sem)
        return ERROR_INVALID_HANDLE;
    TID self = me();
    std::lock_guard guard(sem->lock);
    if (sem->owner != self)
        return ERROR_NOT_OWNER;
    if (--sem->requests == 0) {
        sem->owner = 0;
        sem->released.notifyAll();
    }
    return NO_ERROR;
}

APIRET DosCloseMutexSem(HMTX hmtx) {
    host::HostLockRegion noKill;
    MutexTable& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.sems.find(hmtx);
    if (it == t.sems.end())
        return ERROR_INVALID_HANDLE;
    {
        std::lock_guard semGuard(it->second->lock);
        // Closing under a waiting or owning thread would pull the semaphore from under it.
        if (it->second->waiters > 0)
            return ERROR_SEM_BUSY;
        if (it->second->owner != 0 && it->second->owner != me())
            return ERROR_SEM_BUSY;
    }
    t.sems.erase(it);
    return NO_ERROR;
}
