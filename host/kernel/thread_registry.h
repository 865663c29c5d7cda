// Inside the host only: the table of host threads. Every thread that makes a host call has a
// record: threads made by DosCreateThread get one before they start, any other thread (the
// main thread, a std::thread in a test) on its first call. Ordinals count from 1 and are not
// reused, so a stale id never names a later thread.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "host/kernel/blocking.h"
#include "host/kernel/pthread_sync.h"
#include "host/types.h"

namespace host::threads {

struct ThreadRecord {
    TID ordinal = 0;
    bool createdByHost = false;
    pthread_t handle{};
    pid_t linuxTid = 0;
    bool started = false;
    std::atomic<bool> killRequested{false};  // written under the registry's lock
    // The thread's own kill flag (host/base/host_lock.h), set by the thread as it starts.
    std::atomic<bool>* killPending = nullptr;
    std::atomic<host::KillWaker*> killWaker{nullptr};  // see setKillWaker
    PFNTHREAD procedure = nullptr;
    ULONG parameter = 0;
    TIB tib{};
    TIB2 tib2{};

    // What DosSetPriority was last asked, and what Linux granted.
    ULONG priorityClass = PRTYC_REGULAR;
    LONG priorityDelta = 0;
    LONG priorityLevel = 0;
    int nice = 0;
    bool niceRefused = false;
    bool prioritySet = false;

    // The running lock (see crit_sec.cpp); guarded by the registry's lock but for running,
    // which only the thread itself writes and which its blocking calls change without it.
    std::atomic<bool> running{false};
    bool joined = false;   // has taken part in the running lock since it registered
    bool service = false;  // runs host code only and never takes part
    int critDepth = 0;
};

struct Registry {
    sync::Mutex lock;
    sync::Cond changed;  // a thread ended, the running lock or the critical section moved
    TID nextOrdinal = 1;
    // Threads holding a share of the running lock. A blocking call gives its share up and
    // takes it back without the lock while `closed` is false (crit_sec.cpp says how).
    std::atomic<int> runningCount{0};
    TID critOwner = 0;
    int critWaiters = 0;
    // critOwner != 0 || critWaiters > 0, rewritten under the lock whenever either changes.
    std::atomic<bool> closed{false};
};

Registry& registry();

// The calling thread's record, registering it (and letting it join the running lock) first.
ThreadRecord& current();
// The same without joining the running lock, for calls that only ask (DosGetInfoBlocks): a
// host service thread that reads its ordinal does not thereby hold up the critical section.
ThreadRecord& registered();

// The record of an ordinal still alive, or null. Call with the registry's lock held.
std::shared_ptr<ThreadRecord> findLocked(TID tid);
void insertLocked(std::shared_ptr<ThreadRecord> record);
void eraseLocked(TID tid);
// " 3 5": the ordinals holding a share of the running lock, for diagnostics.
std::string runningThreadsLocked();

// Everything a thread leaves behind when it ends, however it ends: its share of the running
// lock, the critical section, mutex semaphores it owns, and its record.
void retire(ThreadRecord& record);

// Running lock (crit_sec.cpp). join waits while another thread is in the critical section;
// it gives up and answers false when the thread is killed meanwhile (it must not run on).
bool joinRunningLocked(std::unique_lock<sync::Mutex>& guard, ThreadRecord& record);
void leaveRunningLocked(ThreadRecord& record);
void releaseCritSecLocked(ThreadRecord& record);
// Recomputes Registry::closed; call with the lock held after critOwner or critWaiters change.
void updateClosedLocked();
// The same without the registry's lock, for the calling thread's own record, as a blocking
// call leaves and rejoins: leaving never fails; joining answers false when the thread must
// take the locked way (joinRunningLocked), a critical section being held or wanted, or a kill
// pending.
void leaveRunning(ThreadRecord& self);
bool tryJoinRunning(ThreadRecord& self);

}  // namespace host::threads

namespace host::mutexsem {
// Mutex semaphores still owned by a thread that ends pass on as "owner died".
void abandonOwnedBy(TID tid);
}  // namespace host::mutexsem
