// Creating, querying and destroying the calling thread's message queue.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "host/event_log.h"
#include "host/win/kernel_glue.h"
#include "host/win/state.h"
#include "host/win/window_internal.h"
#include "host/window.h"

using namespace host::win;

namespace {

// The calling thread's queue for HMQ_CURRENT or its own handle; other queues are not ours
// to query or destroy.
Queue* callersQueue(HMQ hmq) {
    Queue* q = currentQueue();
    if (!q)
        return nullptr;
    return hmq == HMQ_CURRENT || hmq == q->hmq ? q : nullptr;
}

}  // namespace

HMQ WinCreateMsgQueue(HAB hab, LONG cmsg) {
    ThreadState& t = thread();
    if (hab == 0 || hab != t.hab)
        return fail(WINERR_INVALID_HAB);
    if (t.queue)
        return fail(WINERR_QUEUE_EXISTS);
    Queue* q;
    {
        std::lock_guard guard(registry().lock);
        q = makeQueue();
        q->tid = threadOrdinal();
        q->pid = static_cast<PID>(getpid());
        q->mainThread = syscall(SYS_gettid) == getpid();
        q->cmsg = cmsg > 0 ? cmsg : 10;  // a size is kept; the queue grows as needed
        setCurrentQueue(q);
    }
    // Queues are kept for reuse, never freed: the waker is left named when the queue goes
    // (a thread's own records may already be gone by then), and a kill that gives a queue
    // reused since then only wakes its new owner for nothing.
    host::setKillWaker(&q->wakeup);
    return q->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    Queue* q = callersQueue(hmq);
    if (!q)
        return fail(WINERR_INVALID_HMQ);
    retireQueue(q, true);
    return TRUE;
}

BOOL WinQueryQueueInfo(HMQ hmq, PMQINFO pmqi, ULONG cbCopy) {
    if (!pmqi)
        return fail(WINERR_INVALID_PARAMETER);
    Queue* q = callersQueue(hmq);
    if (!q)
        return fail(hmq == HMQ_CURRENT ? WINERR_NO_MSG_QUEUE : WINERR_INVALID_HMQ);
    MQINFO info{sizeof(MQINFO), q->pid, q->tid, static_cast<ULONG>(q->cmsg), q->hmq};
    std::memcpy(pmqi, &info, std::min<ULONG>(cbCopy, sizeof info));
    return TRUE;
}

BOOL WinCancelShutdown(HMQ hmq, BOOL cancelAlways) {
    Queue* q = callersQueue(hmq);
    if (!q)
        return fail(WINERR_INVALID_HMQ);
    {
        std::lock_guard guard(q->lock);
        q->shutdownCancelled = true;
    }
    host::log::record("cancel-shutdown", {{"hmq", q->hmq}, {"always", cancelAlways != FALSE}});
    return TRUE;
}

namespace host::win {

bool shutdownCancelled(HMQ hmq) {
    std::lock_guard guard(registry().lock);
    auto it = registry().queues.find(hmq);
    if (it == registry().queues.end())
        return false;
    std::lock_guard queueGuard(it->second->lock);
    return it->second->shutdownCancelled;
}

}  // namespace host::win

namespace host::win {

bool postQuitToMainThread() {
    HMQ hmq = 0;
    {
        std::lock_guard guard(registry().lock);
        for (const auto& [handle, queue] : registry().queues)
            if (queue->mainThread)
                hmq = handle;
    }
    return hmq && WinPostQueueMsg(hmq, WM_QUIT, 0, 0);
}

}  // namespace host::win
