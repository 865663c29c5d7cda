// Posting, sending, getting, peeking and dispatching messages.
#include <memory>

#include "host/win/desktop.h"
#include "host/win/kernel_glue.h"
#include "host/win/state.h"
#include "host/win/window_internal.h"
#include "host/window.h"

namespace host::win {
namespace {

// Never destroyed: a thread may still post at process exit.
std::mutex& remoteLock = *new std::mutex;
RemoteWindowHandler& remote = *new RemoteWindowHandler;

// Copies the handler out under remoteLock and calls the copy after letting go, so a slow handler
// holds up no other thread and may itself call setRemoteWindowHandler. With no handler set, or one
// that turns the message down, the post fails as for an invalid window.
BOOL postRemote(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::function<BOOL(HWND, ULONG, MPARAM, MPARAM)> post;
    {
        std::lock_guard guard(remoteLock);
        post = remote.post;
    }
    if (post && post(hwnd, msg, mp1, mp2))
        return TRUE;
    return fail(WINERR_INVALID_HWND);
}

}  // namespace

BOOL isRemoteWindow(HWND hwnd) {
    std::function<BOOL(HWND)> query;
    {
        std::lock_guard guard(remoteLock);
        query = remote.isWindow;
    }
    return query && query(hwnd) ? TRUE : FALSE;
}

// The calling thread's own window has its procedure called directly. For another thread's window
// the message is queued with its owner and the caller blocks until complete() answers it. A handle
// with another process's tag is refused, since only posts go through the remote handler.
MRESULT sendMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (Window* w = ownedWindow(hwnd))
        return w->proc.load()(hwnd, msg, mp1, mp2);
    Slot* slot = slotOf(hwnd);
    if (!slot) {
        if (tagOf(hwnd) == 0 && hwnd > HWND_BOTTOM)
            return desktop().sendToForeign(hwnd, msg, mp1, mp2);
        return fail(WINERR_INVALID_HWND);
    }
    Queue* target = slot->owner.load(std::memory_order_acquire);
    if (!target)
        return fail(WINERR_INVALID_HWND);
    // Shared between this call and the receiver's list, so the record lasts until both have let go
    // of it.
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->msg = msg;
    sent->mp1 = mp1;
    sent->mp2 = mp2;
    // Null when the caller has no queue: the answer then comes through the message's own lock and
    // condition variable. With a queue it comes through that queue, so the waiting thread can
    // still answer messages sent to it meanwhile.
    sent->replyQueue = currentQueue();
    {
        std::lock_guard guard(target->lock);
        // The owner was read without a lock, so look again under it. closeWindow clears
        // `accepting` and takes out unanswered messages under this same lock, so a message added
        // here is sure to be answered.
        if (slot->owner.load(std::memory_order_relaxed) != target ||
            !slot->accepting.load(std::memory_order_relaxed) || !target->alive)
            return fail(WINERR_INVALID_HWND);
        target->sent.push_back(sent);
        target->pending.fetch_or(Queue::kSent, std::memory_order_release);
        wake(target);
    }
    // Answered by the receiver's WinGetMsg/WinPeekMsg, or with 0 when the window, its queue
    // or its thread goes away first.
    waitForReply(currentQueue(), *sent);
    return sent->result;
}

}  // namespace host::win

using namespace host::win;

[[gnu::hot]] BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (Slot* slot = slotOf(hwnd))
        return postToWindow(slot, hwnd, msg, mp1, mp2) ? TRUE : fail(WINERR_INVALID_HWND);
    if (hwnd == 0) {
        // No window: the message goes to the calling thread's own queue.
        Queue* q = currentQueue();
        if (!q)
            return fail(WINERR_NO_MSG_QUEUE);
        return postToQueue(q, q->hmq, makeMessage(0, msg, mp1, mp2)) ? TRUE
                                                                     : fail(WINERR_INVALID_HMQ);
    }
    ULONG tag = tagOf(hwnd);
    // Our tag but no slot: the serial falls in a chunk not made yet. Serial 5000, for example,
    // needs chunk 4 (5000 / 1024).
    if (tag == processTag())
        return fail(WINERR_INVALID_HWND);
    if (tag == 0) {
        if (hwnd > HWND_BOTTOM && host::desktop().postToForeign(hwnd, msg, mp1, mp2))
            return TRUE;
        return fail(WINERR_INVALID_HWND);
    }
    return postRemote(hwnd, msg, mp1, mp2);
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Queue* q = nullptr;
    if (hmq == HMQ_CURRENT) {
        q = currentQueue();
        if (q)
            hmq = q->hmq;
    } else {
        // The lock covers only the lookup. Queue records are never freed, and postToQueue compares
        // the handle again, so a record reused in between refuses the message.
        std::lock_guard guard(registry().lock);
        auto it = registry().queues.find(hmq);
        if (it != registry().queues.end())
            q = it->second;
    }
    if (!q)
        return fail(WINERR_INVALID_HMQ);
    return postToQueue(q, hmq, makeMessage(0, msg, mp1, mp2)) ? TRUE : fail(WINERR_INVALID_HMQ);
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return sendMessage(hwnd, msg, mp1, mp2);
}

[[gnu::hot]] BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast) {
    Queue* q = currentQueue();
    if (!q)
        return fail(WINERR_NO_MSG_QUEUE);
    if (!pqmsg)
        return fail(WINERR_INVALID_PARAMETER);
    // A filter naming no window of ours could never be met: refuse it rather than block.
    if (hwndFilter && !ownedWindow(hwndFilter))
        return fail(WINERR_INVALID_HWND);
    Filter filter{hwndFilter, msgFirst, msgLast};
    // A wait may end with nothing to fetch, hence the loop. Messages sent by other threads are
    // answered inside nextMessage and never returned here.
    while (!nextMessage(q, filter, true, *pqmsg))
        waitForMessage(q, filter);
    return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
}

// Never waits, but still answers sent messages, even when it returns FALSE. Without PM_REMOVE a
// due timer is not rearmed, so the next call finds it again.
BOOL WinPeekMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl) {
    Queue* q = currentQueue();
    if (!q)
        return fail(WINERR_NO_MSG_QUEUE);
    if (!pqmsg)
        return fail(WINERR_INVALID_PARAMETER);
    Filter filter{hwndFilter, msgFirst, msgLast};
    return nextMessage(q, filter, (fl & PM_REMOVE) != 0, *pqmsg) ? TRUE : FALSE;
}

[[gnu::hot]] MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
    if (!pqmsg)
        return fail(WINERR_INVALID_PARAMETER);
    HWND hwnd = pqmsg->hwnd;
    if (Window* w = ownedWindow(hwnd))
        return w->proc.load()(hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
    // Another thread's window may be freed by its owner, so its procedure is read under the
    // registry lock. It is then called on this thread with the lock released.
    PFNWP proc = nullptr;
    {
        std::lock_guard guard(registry().lock);
        if (Window* w = findWindow(hwnd))
            proc = w->proc.load();
    }
    // A message for a window that is gone (or for none) has nobody to go to.
    return proc ? proc(hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2) : 0;
}

namespace host {

// A call that has already copied the old functions may still be running them after this returns,
// so whatever they refer to must outlive it.
void setRemoteWindowHandler(RemoteWindowHandler handler) {
    std::lock_guard guard(win::remoteLock);
    win::remote = std::move(handler);
}

// Delivers only to this process's windows: it neither forwards to the remote handler nor sets the
// last error.
BOOL deliverPostedMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    win::Slot* slot = win::slotOf(hwnd);
    if (!slot || !win::postToWindow(slot, hwnd, msg, mp1, mp2))
        return FALSE;
    return TRUE;
}

}  // namespace host
