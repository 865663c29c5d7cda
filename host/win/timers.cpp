// Window timers: WM_TIMER, mp1 = the timer id, made when the timer is due and nothing posted
// is waiting; a timer never has more than one WM_TIMER outstanding.
#include <algorithm>

#include "host/win/call_faults.h"
#include "host/win/kernel_glue.h"
#include "host/win/state.h"
#include "host/window.h"

using namespace host::win;

namespace {

// Timers without a window (hwnd 0) get ids from here, clear of the ids windows choose.
constexpr ULONG kFirstQueueTimerId = 0x8000;

// Still the queue of the window (or of the caller for hwnd 0)? Queue lock held.
bool stillFits(Queue* q, HWND hwnd) {
    if (!q->alive)
        return false;
    if (hwnd == 0)
        return true;
    Slot* slot = slotOf(hwnd);
    return slot->owner.load() == q && slot->accepting.load();
}

// The queue a timer for hwnd lives on: the window's owner, or the caller's for hwnd 0.
Queue* timerQueue(HAB hab, HWND hwnd) {
    if (hab == 0 || hab != thread().hab) {
        setError(WINERR_INVALID_HAB);
        return nullptr;
    }
    if (hwnd == 0) {
        if (!currentQueue())
            setError(WINERR_NO_MSG_QUEUE);
        return currentQueue();
    }
    std::lock_guard guard(registry().lock);
    Window* w = findWindow(hwnd);
    if (!w)
        setError(WINERR_INVALID_HWND);
    return w ? w->queue : nullptr;
}

}  // namespace

ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG timeout) {
    if (host::callFails("WinStartTimer"))
        return 0;
    Queue* q = timerQueue(hab, hwnd);
    if (!q)
        return 0;
    std::lock_guard guard(q->lock);
    if (!stillFits(q, hwnd))
        return fail(WINERR_INVALID_HWND);
    if (hwnd == 0) {
        idTimer = kFirstQueueTimerId;
        while (std::any_of(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == 0 && t.id == idTimer; }))
            ++idTimer;
    } else if (idTimer == 0) {
        return fail(WINERR_PARAMETER_OUT_OF_RANGE);
    }
    ULONG due = hostNow() + timeout;
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == idTimer; });
    // Starting a running timer again restarts it with the new timeout.
    if (it != q->timers.end())
        *it = {hwnd, idTimer, timeout, due};
    else
        q->timers.push_back({hwnd, idTimer, timeout, due});
    changed(q);
    return idTimer;
}

BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer) {
    Queue* q = timerQueue(hab, hwnd);
    if (!q)
        return FALSE;
    std::lock_guard guard(q->lock);
    auto gone =
        std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == idTimer; });
    if (!gone)
        return fail(WINERR_PARAMETER_OUT_OF_RANGE);
    changed(q);
    return TRUE;
}
