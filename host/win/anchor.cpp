// Anchor blocks and the per-thread last error.
#include <sys/syscall.h>
#include <unistd.h>

#include "host/win/state.h"
#include "host/window.h"

namespace host::win {

ThreadState::~ThreadState() {
    // A thread that ends with its queue still there: its windows and queue go without
    // window procedures (their objects may be gone with the thread's stack), and anyone
    // waiting on a send to them gets 0. The process's first thread ends only when the
    // process does, so it is left alone.
    if (queue && syscall(SYS_gettid) != getpid())
        retireQueue(queue, false);
}

ThreadState& thread() {
    thread_local ThreadState state;
    return state;
}

void setError(ERRORID error) {
    thread().lastError = error;
}

}  // namespace host::win

using namespace host::win;

HAB WinInitialize(ULONG) {
    ThreadState& t = thread();
    if (t.hab == 0) {
        std::lock_guard guard(registry().lock);
        t.hab = registry().nextAnchor++;
    }
    return t.hab;
}

BOOL WinTerminate(HAB hab) {
    ThreadState& t = thread();
    if (hab == 0 || hab != t.hab)
        return fail(WINERR_INVALID_HAB);
    if (t.queue)
        WinDestroyMsgQueue(t.queue->hmq);
    t.hab = 0;
    return TRUE;
}

// The error stays until the next failure: reading it twice gives the same code.
ERRORID WinGetLastError(HAB) {
    return thread().lastError;
}
