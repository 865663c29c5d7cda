#include "toolkit/thread_resources.h"

#include <mutex>
#include <new>

#include "host/kernel.h"
#include "host/window.h"
#include "toolkit/error_report.h"

namespace {

constexpr PCSZ getProcedure = "LiteWindowResources::getThreadResource";
constexpr PCSZ ctorProcedure = "LiteWindowResources::LiteWindowResources";

LiteWindowResources* head = nullptr;  // touched only while the guard is held
HMTX guardSem = 0;

// The guard exists only while the list is worked on or non-empty, so its own creation and
// closing need protecting: the gate covers the test for the guard, its creation and its
// closing, and counts the callers between entering and leaving so that no caller closes the
// guard another is about to request. The gate is never held while waiting for the guard.
std::mutex gate;
int callers = 0;

ULONG currentThreadId() {
    PTIB tib = nullptr;
    DosGetInfoBlocks(&tib, nullptr);  // the process block would cost a system call
    return tib && tib->tib_ptib2 ? tib->tib_ptib2->tib2_ultid : 0;
}

void enterGuard(int request) {
    PCSZ failed = nullptr;
    APIRET rc = NO_ERROR;
    HMTX sem = 0;
    {
        std::lock_guard lock(gate);
        ++callers;
        if (guardSem == 0) {
            // Created owned, so this caller holds it at once.
            rc = DosCreateMutexSem(nullptr, &guardSem, 0, TRUE);
            if (rc != NO_ERROR) {
                guardSem = 0;
                failed = "DosCreateMutexSem";
            }
        } else {
            sem = guardSem;
        }
    }
    if (sem != 0) {
        rc = DosRequestMutexSem(sem, SEM_INDEFINITE_WAIT);
        if (rc != NO_ERROR)
            failed = "DosRequestMutexSem";
    }
    if (failed)
        reportError(errorCategories[BaseOsError], 1, failed, static_cast<LONG>(rc), getProcedure,
                    request);
}

void leaveGuard() {
    std::lock_guard lock(gate);
    DosReleaseMutexSem(guardSem);
    if (--callers == 0 && head == nullptr) {
        DosCloseMutexSem(guardSem);
        guardSem = 0;
    }
}

}  // namespace

LiteWindowResources::LiteWindowResources() {
    hab = WinInitialize(0);
    if (hab == 0)
        reportWindowError(1, "WinInitialize", ctorProcedure, 0);
    hmq = WinCreateMsgQueue(hab, 0);  // 0: the host's default queue size
    if (hmq != 0)
        return;
    if ((WinGetLastError(0) & 0xFFFF) == WINERR_QUEUE_EXISTS) {
        // Someone else already gave this thread a queue: adopt it.
        MQINFO info{};
        BOOL ok = WinQueryQueueInfo(HMQ_CURRENT, &info, sizeof info);
        if (!ok && info.hmq != 0)
            reportWindowError(1, "WinQueryQueueInfo", ctorProcedure, 0);
        hmq = info.hmq;
    } else {
        reportWindowError(1, "WinCreateMsgQueue", ctorProcedure, 0);
    }
}

// The queue always goes before its anchor block.
LiteWindowResources::~LiteWindowResources() {
    if (hmq != 0)
        WinDestroyMsgQueue(hmq);
    hmq = 0;
    if (hab != 0)
        WinTerminate(hab);
    hab = 0;
}

LiteWindowResources* LiteWindowResources::getThreadResource(int request) {
    enterGuard(request);
    const ULONG tid = currentThreadId();

    LiteWindowResources* result = head;
    while (result && result->threadId != tid)
        result = result->next;

    if (result && request == initRequest)
        request = findOrCreate;
    if (result && request != findOrCreate) {
        if (head == result) {
            head = result->next;
        } else {
            LiteWindowResources* before = head;
            while (before->next != result)
                before = before->next;
            before->next = result->next;
        }
        delete result;
        result = nullptr;
    }

    if (!result && request != remove) {
        result = new (std::nothrow) LiteWindowResources;
        if (result && result->hab != 0 && result->hmq != 0) {
            result->threadId = tid;
            result->next = head;
            head = result;
        } else {
            delete result;
            result = nullptr;
        }
    }

    leaveGuard();
    return result;
}

bool LiteWindowResources::threadInit(bool cancelShutdown) {
    LiteWindowResources* record = getThreadResource(initRequest);
    if (record && cancelShutdown)
        WinCancelShutdown(record->hmq, TRUE);
    return record != nullptr;
}

bool LiteWindowResources::threadTerm() {
    getThreadResource(remove);
    return false;
}

HAB LiteWindowResources::anchorBlock() {
    LiteWindowResources* record = getThreadResource(findOrCreate);
    return record ? record->hab : 0;
}

HMQ LiteWindowResources::messageQueue() {
    LiteWindowResources* record = getThreadResource(findOrCreate);
    return record ? record->hmq : 0;
}

HMTX LiteWindowResources::guard() {
    std::lock_guard lock(gate);
    return guardSem;
}
