// Host threads over POSIX threads. Created threads are detached: the host keeps its own
// record of each one, and DosWaitThread waits for that record to go, which happens when the
// thread has released everything it held (see retire).
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "host/base/host_lock.h"
#include "host/kernel.h"
#include "host/kernel/blocking.h"
#include "host/kernel/thread_registry.h"

namespace host::threads {
void setCurrent(std::shared_ptr<ThreadRecord> record);
}  // namespace host::threads

using namespace host::threads;

namespace {

// The host's stack sizes were chosen for a leaner runtime: glibc's printf, the dynamic
// loader and the sanitizers' interceptors all need far more than 20 KB, so the request is
// only a lower bound. The floor also covers PTHREAD_STACK_MIN; the result is whole pages.
constexpr std::size_t kStackFloor = 1024 * 1024;

constexpr std::int64_t kKillWaitMicros = 2'000'000;

std::size_t stackSizeFor(ULONG requested) {
    // PTHREAD_STACK_MIN is a call returning long on newer C libraries.
    const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    std::size_t size = std::max<std::size_t>({requested, kStackFloor, least});
    std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

// Runs when the thread ends in any way: return, DosExit(EXIT_THREAD) or a kill.
struct RetireOnExit {
    ThreadRecord& record;
    ~RetireOnExit() {
        host::detail::markThreadDying();
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        retire(record);
    }
};

void* threadMain(void* arg) {
    std::shared_ptr<ThreadRecord> record;
    {
        int old;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
        auto* handoff = static_cast<std::shared_ptr<ThreadRecord>*>(arg);
        record = std::move(*handoff);
        delete handoff;
        setCurrent(record);
        // The creator holds the registry's lock until the record is in the table.
        Registry& reg = registry();
        std::lock_guard guard(reg.lock);
        record->linuxTid = static_cast<pid_t>(syscall(SYS_gettid));
        record->killPending = &host::detail::killPendingFlag();
        record->started = true;
        reg.changed.notifyAll();
        pthread_setcancelstate(old, nullptr);
    }
    RetireOnExit retireOnExit{*record};
    {
        host::HostLockRegion noKill;
        Registry& reg = registry();
        std::unique_lock guard(reg.lock);
        (void)joinRunningLocked(guard, *record);  // killed before it ran: dies below
    }
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    record->procedure(record->parameter);
    return nullptr;
}

}  // namespace

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flags, ULONG cbStack) {
    if (!ptid)
        return ERROR_INVALID_PARAMETER;
    if (!pfn)
        return ERROR_INVALID_ADDRESS;
    // Threads always start at once; a suspended start has no Linux counterpart here.
    if (flags & CREATE_SUSPENDED)
        return ERROR_INVALID_PARAMETER;
    host::HostLockRegion noKill;
    current();

    auto record = std::make_shared<ThreadRecord>();
    record->createdByHost = true;
    record->procedure = pfn;
    record->parameter = param;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSizeFor(cbStack));
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);

    Registry& reg = registry();
    std::unique_lock guard(reg.lock);
    record->ordinal = reg.nextOrdinal;
    auto* handoff = new std::shared_ptr<ThreadRecord>(record);
    int rc = pthread_create(&record->handle, &attr, threadMain, handoff);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete handoff;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    ++reg.nextOrdinal;
    insertLocked(record);
    // Wait until the thread knows its Linux id, so a priority can be set on it at once.
    while (!record->started)
        reg.changed.wait(reg.lock);
    *ptid = record->ordinal;
    return NO_ERROR;
}

APIRET DosKillThread(TID tid) {
    host::HostLockRegion noKill;
    ThreadRecord& me = current();
    Registry& reg = registry();
    {
        std::lock_guard guard(reg.lock);
        auto target = findLocked(tid);
        // Only threads the host started can be killed; never the caller itself.
        if (!target || target.get() == &me || !target->createdByHost)
            return ERROR_INVALID_THREADID;
        if (!target->killRequested) {
            target->killRequested = true;
            if (target->killPending)
                target->killPending->store(true);  // before the cancel it announces
            pthread_cancel(target->handle);
            if (host::KillWaker* waker = target->killWaker.load())
                waker->wakeForKill();  // its wait holds kills off and dies as it returns
            reg.changed.notifyAll();   // a thread waiting to run again gives up
        }
    }
    // The caller usually frees what the thread was working on next (its device object, the
    // buffers a driver call fills), so wait until the thread is really gone. A thread that
    // never reaches a point where it can die (a loop without host calls) is not waited for
    // longer than two seconds.
    host::BlockingRegion blocking;
    auto deadline = host::sync::Deadline::afterMicros(kKillWaitMicros);
    std::unique_lock guard(reg.lock);
    while (findLocked(tid) && !deadline.passed()) {
        host::detail::CancelPoint killable;
        reg.changed.wait(reg.lock, deadline);
        killable.returned();
    }
    return NO_ERROR;
}

APIRET DosWaitThread(PTID ptid, ULONG option) {
    if (!ptid)
        return ERROR_INVALID_PARAMETER;
    if (option != DCWW_WAIT && option != DCWW_NOWAIT)
        return ERROR_INVALID_PARAMETER;
    host::HostLockRegion noKill;
    ThreadRecord& me = current();
    TID tid = *ptid;
    Registry& reg = registry();
    {
        std::lock_guard guard(reg.lock);
        auto target = findLocked(tid);
        if (!target || target.get() == &me)
            return ERROR_INVALID_THREADID;
        if (option == DCWW_NOWAIT)
            return ERROR_THREAD_NOT_TERMINATED;
    }
    host::BlockingRegion blocking;
    std::unique_lock guard(reg.lock);
    while (findLocked(tid)) {
        host::detail::CancelPoint killable;
        reg.changed.wait(reg.lock);
        killable.returned();
    }
    return NO_ERROR;
}

APIRET DosGetInfoBlocks(PTIB* pptib, PPIB* pppib) {
    static PIB pib{};
    host::HostLockRegion noKill;
    ThreadRecord& me = registered();
    if (pptib)
        *pptib = &me.tib;
    if (pppib) {
        pib.pib_ulpid = static_cast<PID>(getpid());
        *pppib = &pib;
    }
    return NO_ERROR;
}
