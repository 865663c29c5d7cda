// DosSetPriority for threads. A class and a delta become a nice value for the thread's
// Linux id. An ordinary user may not lower nice values below its limit, so a refused request
// falls back to the nearest value Linux accepts; the call itself still succeeds, as the
// program expects, and what was asked stays readable for tests.
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "host/base/host_lock.h"
#include "host/event_log.h"
#include "host/kernel.h"
#include "host/kernel/kernel_test_api.h"
#include "host/kernel/thread_registry.h"

using namespace host::threads;

namespace {

constexpr LONG kMaxDelta = 31;

int processBaseNice() {
    static const int base = [] {
        errno = 0;
        int value = getpriority(PRIO_PROCESS, 0);
        return errno == 0 ? value : 0;
    }();
    return base;
}
[[maybe_unused]] const int baseNiceAtLoad = processBaseNice();

// Higher classes and higher levels map to lower nice values, keeping the host's order.
int niceFor(ULONG priorityClass, LONG level) {
    int base = processBaseNice();
    int step = static_cast<int>(std::floor(level / 4.0));
    int nice = base;
    switch (priorityClass) {
        case PRTYC_IDLETIME:
            nice = 19 - std::clamp(step, 0, 7);
            break;
        case PRTYC_REGULAR:
            nice = base - step;
            break;
        case PRTYC_FOREGROUNDSERVER:
            nice = base - 5 - step;
            break;
        case PRTYC_TIMECRITICAL:
            nice = base - 10 - step;
            break;
    }
    return std::clamp(nice, -20, 19);
}

// Applies the nice value, or the nearest one above it that Linux allows.
int applyNice(pid_t linuxTid, int wanted, bool& refused) {
    errno = 0;
    int now = getpriority(PRIO_PROCESS, static_cast<id_t>(linuxTid));
    if (errno != 0)
        now = processBaseNice();
    refused = false;
    for (int nice = wanted; nice <= 19; ++nice) {
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(linuxTid), nice) == 0)
            return nice;
        refused = true;
        if (nice >= now)
            break;
    }
    return now;
}

}  // namespace

APIRET DosSetPriority(ULONG scope, ULONG priorityClass, LONG delta, ULONG tid) {
    if (scope != PRTYS_THREAD)
        return ERROR_INVALID_SCOPE;
    if (priorityClass > PRTYC_FOREGROUNDSERVER)
        return ERROR_INVALID_PCLASS;
    if (delta < -kMaxDelta || delta > kMaxDelta)
        return ERROR_INVALID_PDELTA;
    host::HostLockRegion noKill;
    ThreadRecord& me = current();
    Registry& reg = registry();
    std::lock_guard guard(reg.lock);
    auto target = tid == 0 ? findLocked(me.ordinal) : findLocked(tid);
    if (!target)
        return ERROR_INVALID_THREADID;
    ThreadRecord& t = *target;
    // Naming a class sets the level within it to the delta; PRTYC_NOCHANGE moves it.
    if (priorityClass == PRTYC_NOCHANGE) {
        t.priorityLevel = std::clamp(t.priorityLevel + delta, -kMaxDelta, kMaxDelta);
    } else {
        t.priorityClass = priorityClass;
        t.priorityLevel = delta;
    }
    t.priorityDelta = delta;
    t.nice = applyNice(t.linuxTid, niceFor(t.priorityClass, t.priorityLevel), t.niceRefused);
    t.prioritySet = true;
    t.tib2.tib2_ulpri = (t.priorityClass << 8) | static_cast<ULONG>(std::max(0, t.priorityLevel));
    host::log::record("priority", {{"tid", t.ordinal},
                                   {"class", t.priorityClass},
                                   {"delta", delta},
                                   {"nice", t.nice},
                                   {"refused", t.niceRefused}});
    return NO_ERROR;
}

namespace host {

std::optional<PriorityRequest> requestedPriority(TID tid) {
    Registry& reg = registry();
    std::lock_guard guard(reg.lock);
    auto t = findLocked(tid);
    if (!t || !t->prioritySet)
        return std::nullopt;
    return PriorityRequest{t->priorityClass, t->priorityDelta, t->priorityLevel, t->nice,
                           t->niceRefused};
}

bool threadKnown(TID tid) {
    Registry& reg = registry();
    std::lock_guard guard(reg.lock);
    return findLocked(tid) != nullptr;
}

}  // namespace host
