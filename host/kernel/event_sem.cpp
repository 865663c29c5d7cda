// Event semaphores. Unnamed ones live in this process; named ones in shared memory (see
// shared_event.h), so a post in one process is seen by a query or wait in another. A name
// opened again in the same process gives the same handle and counts the opens.
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/base/host_lock.h"
#include "host/clock.h"
#include "host/kernel.h"
#include "host/kernel/blocking.h"
#include "host/kernel/event_core.h"
#include "host/kernel/event_sem_hook.h"
#include "host/kernel/pthread_sync.h"
#include "host/kernel/sem_names.h"
#include "host/kernel/shared_event.h"

namespace {

// A post is refused once the count stands at 65535, so the count never wraps.
constexpr ULONG kMaxPosts = 0xFFFF;

// The core pointer leads either into the shared mapping (named) or to the local core (unnamed), so
// the calls below need not tell the two apart. The count of opens, like that of waiters, changes
// only under the table's lock; the posts are guarded by the core's own lock.
struct EventSem {
    std::string key;  // empty when unnamed
    host::SharedEventMapping shared;
    std::unique_ptr<host::EventCore> local;
    host::EventCore* core = nullptr;
    int opens = 1;
    int waiters = 0;  // threads of this process waiting; guarded by the table's lock

    // Runs when the last shared_ptr goes, which may be after the close: a call still in progress
    // keeps the core alive. A non-empty key means there is a shared event to close, so the key may
    // be set only once the mapping exists.
    ~EventSem() {
        if (local) {
            pthread_cond_destroy(&local->posted);
            pthread_mutex_destroy(&local->lock);
        }
        if (!key.empty())
            host::closeSharedEvent(key, shared);
    }
};

// Each entry in byName refers to a handle in sems; both maps change together under the lock.
struct EventTable {
    std::mutex lock;
    std::map<HEV, std::shared_ptr<EventSem>> sems;
    std::map<std::string, HEV> byName;
};

void closeAllAtExit();

EventTable& table() {
    // The exit handler is registered once, on first use. The table is never deleted.
    static auto* t = [] {
        auto* created = new EventTable;
        std::atexit(closeAllAtExit);
        return created;
    }();
    return *t;
}

// The shared objects of named semaphores still open when the process ends go with the last
// process that uses them. Handles stay valid: threads still running at exit may use them.
void closeAllAtExit() {
    EventTable& t = table();
    std::lock_guard guard(t.lock);
    for (auto& [key, hev] : t.byName)
        host::unlinkSharedEventIfLast(key, t.sems[hev]->shared);
}

std::shared_ptr<EventSem> find(HEV h) {
    EventTable& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.sems.find(h);
    return it == t.sems.end() ? nullptr : it->second;
}

// The caller holds the table's lock. The lowest free number is taken: with 1 and 3 open the result
// is 2, so a closed handle's number comes back into use. The name is entered before the move
// empties sem.
HEV addLocked(EventTable& t, std::shared_ptr<EventSem> sem) {
    HEV h = 1;
    while (t.sems.count(h))
        ++h;
    if (!sem->key.empty())
        t.byName[sem->key] = h;
    t.sems.emplace(h, std::move(sem));
    return h;
}

struct CoreLock {
    host::EventCore& core;
    explicit CoreLock(host::EventCore& c) : core(c) { host::lockEventCore(core); }
    ~CoreLock() { host::unlockEventCore(core); }
};

struct QueryHook {
    std::mutex lock;
    std::string key;
    host::EventSemQueryHook hook = nullptr;
};

QueryHook& queryHook() {
    static auto* h = new QueryHook;
    return *h;
}

// The hook is copied under the lock but called after its release, so it may itself set or remove
// the hook without deadlock.
void runQueryHook(const std::string& key) {
    QueryHook& h = queryHook();
    host::EventSemQueryHook hook = nullptr;
    {
        std::lock_guard guard(h.lock);
        if (h.hook && h.key == key)
            hook = h.hook;
    }
    if (hook)
        hook();
}

}  // namespace

// A valid name is needed even to remove the hook, but removal does not compare it with the name in
// force: a null hook clears whichever one is set.
bool host::setEventSemQueryHook(PCSZ name, EventSemQueryHook hook) {
    std::string key;
    if (!name || host::semNameKey(name, key) != NO_ERROR)
        return false;
    QueryHook& h = queryHook();
    std::lock_guard guard(h.lock);
    h.key = hook ? key : std::string();
    h.hook = hook;
    return true;
}

APIRET DosCreateEventSem(PCSZ name, PHEV phev, ULONG, BOOL state) {
    if (!phev)
        return ERROR_INVALID_PARAMETER;
    host::HostLockRegion noKill;
    auto sem = std::make_shared<EventSem>();
    if (name && *name) {
        APIRET rc = host::semNameKey(name, sem->key);
        if (rc != NO_ERROR)
            return rc;
    }
    EventTable& t = table();
    std::lock_guard guard(t.lock);
    if (!sem->key.empty()) {
        if (t.byName.count(sem->key))
            return ERROR_DUPLICATE_NAME;
        std::string key = sem->key;
        sem->key.clear();  // nothing to close unless the create succeeds
        APIRET rc = host::createSharedEvent(key, state != FALSE, sem->shared);
        if (rc != NO_ERROR)
            return rc;
        sem->key = key;
        sem->core = sem->shared.core;
    } else {
        // An unnamed shared semaphore has no way into another process here: it is local.
        sem->local = std::make_unique<host::EventCore>();
        // A semaphore created posted starts with a count of 1, so a wait on it returns at once
        // until it is reset.
        host::initEventCore(*sem->local, false, state != FALSE);
        sem->core = sem->local.get();
    }
    *phev = addLocked(t, std::move(sem));
    return NO_ERROR;
}

APIRET DosOpenEventSem(PCSZ name, PHEV phev) {
    if (!phev)
        return ERROR_INVALID_PARAMETER;
    host::HostLockRegion noKill;
    EventTable& t = table();
    std::lock_guard guard(t.lock);
    if (!name || !*name) {
        // By handle: one already open in this process.
        auto it = t.sems.find(*phev);
        if (it == t.sems.end())
            return ERROR_INVALID_HANDLE;
        // Each successful open needs its own close, whether it was by handle or by name.
        ++it->second->opens;
        return NO_ERROR;
    }
    std::string key;
    APIRET rc = host::semNameKey(name, key);
    if (rc != NO_ERROR)
        return rc;
    if (auto it = t.byName.find(key); it != t.byName.end()) {
        ++t.sems[it->second]->opens;
        *phev = it->second;
        return NO_ERROR;
    }
    auto sem = std::make_shared<EventSem>();
    rc = host::openSharedEvent(key, sem->shared);
    if (rc != NO_ERROR)
        return rc;
    // The key is set only after the open succeeded; on the failure path above, the destructor
    // finds it empty and closes nothing.
    sem->key = key;
    sem->core = sem->shared.core;
    *phev = addLocked(t, std::move(sem));
    return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
    host::HostLockRegion noKill;
    // Declared before the guard and so destroyed after it: if this is the last reference, the
    // semaphore is torn down with the table's lock already released.
    std::shared_ptr<EventSem> last;
    EventTable& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.sems.find(hev);
    if (it == t.sems.end())
        return ERROR_INVALID_HANDLE;
    EventSem& sem = *it->second;
    // Only the close that would bring the count to zero is refused while threads wait. With two
    // opens, the first close succeeds and leaves one.
    if (sem.opens == 1 && sem.waiters > 0)
        return ERROR_SEM_BUSY;
    if (--sem.opens > 0)
        return NO_ERROR;
    if (!sem.key.empty())
        t.byName.erase(sem.key);
    last = std::move(it->second);
    t.sems.erase(it);
    return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
    host::HostLockRegion noKill;
    auto sem = find(hev);
    if (!sem)
        return ERROR_INVALID_HANDLE;
    CoreLock lock(*sem->core);
    if (sem->core->posts >= kMaxPosts)
        return ERROR_TOO_MANY_POSTS;
    // A post on an already posted semaphore still counts: from 1 it goes to 2 and the call returns
    // ERROR_ALREADY_POSTED, which here does not mean that nothing was done.
    bool already = sem->core->posts > 0;
    ++sem->core->posts;
    // Wakes all waiters, not one, because a wait does not use up the post.
    pthread_cond_broadcast(&sem->core->posted);
    return already ? ERROR_ALREADY_POSTED : NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, PULONG pulPostCt) {
    if (!pulPostCt)
        return ERROR_INVALID_PARAMETER;
    host::HostLockRegion noKill;
    auto sem = find(hev);
    if (!sem)
        return ERROR_INVALID_HANDLE;
    CoreLock lock(*sem->core);
    *pulPostCt = sem->core->posts;
    // The count has been stored by now, so the caller reads 0 along with ERROR_ALREADY_RESET.
    if (sem->core->posts == 0)
        return ERROR_ALREADY_RESET;
    sem->core->posts = 0;
    return NO_ERROR;
}

APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt) {
    if (!pulPostCt)
        return ERROR_INVALID_PARAMETER;
    host::HostLockRegion noKill;
    auto sem = find(hev);
    if (!sem)
        return ERROR_INVALID_HANDLE;
    // Must come before the core is locked: the hook may post this same semaphore, and the core's
    // mutex is not recursive.
    if (!sem->key.empty())
        runQueryHook(sem->key);
    CoreLock lock(*sem->core);
    *pulPostCt = sem->core->posts;
    return NO_ERROR;
}

APIRET DosWaitEventSem(HEV hev, ULONG msec) {
    host::HostLockRegion noKill;
    auto sem = find(hev);
    if (!sem)
        return ERROR_INVALID_HANDLE;
    {
        // An already posted semaphore, or a caller that will not wait, is answered here without
        // being counted as a waiter. The count stays as it is, so later waits also succeed until a
        // reset.
        CoreLock lock(*sem->core);
        if (sem->core->posts > 0)
            return NO_ERROR;
        if (msec == SEM_IMMEDIATE_RETURN)
            return ERROR_TIMEOUT;
    }
    // Fixed once as a point in time, so wakes that find nothing posted do not lengthen the wait.
    auto deadline = msec == SEM_INDEFINITE_WAIT
                        ? host::sync::Deadline::never()
                        : host::sync::Deadline::afterMicros(host::clock::toRealMicros(msec));
    {
        std::lock_guard guard(table().lock);
        ++sem->waiters;
    }
    // Takes the count back on every way out, including when the stack is unwound. Being declared
    // before the core's lock, it runs after that lock is released, so the table's lock is not
    // taken with the core held.
    struct Leave {
        EventSem& s;
        ~Leave() {
            std::lock_guard guard(table().lock);
            --s.waiters;
        }
    } leave{*sem};
    host::BlockingRegion blocking;
    CoreLock lock(*sem->core);  // released before the running lock is taken back
    // A wake alone proves nothing: it may be spurious, or a reset may have come before this thread
    // got the lock back. In both cases the count is 0 and the wait goes on.
    while (sem->core->posts == 0) {
        host::detail::CancelPoint killable;
        bool inTime = host::sync::waitMonotonic(&sem->core->posted, &sem->core->lock, deadline);
        killable.returned();
        // A post that arrives just as the time runs out wins: the count is read under the lock,
        // and the wait succeeds if it is above 0.
        if (!inTime && sem->core->posts == 0)
            return ERROR_TIMEOUT;
    }
    return NO_ERROR;
}
