// Message queues: the owner's local ring, the cross-thread inbox, sent messages, and the
// generated WM_TIMER and WM_PAINT.
#include <algorithm>
#include <optional>

#include "host/win/kernel_glue.h"
#include "host/win/state.h"
#include "host/window.h"

namespace host::win {
namespace {

// Inbox held. Skipped when the bit is already set, sparing the line the owner is watching.
void markIncoming(Queue* q) {
    if (!(q->pending.load(std::memory_order_relaxed) & Queue::kIncoming))
        q->pending.fetch_or(Queue::kIncoming);
}

bool isDue(ULONG now, ULONG due) {
    return static_cast<LONG>(now - due) >= 0;
}

// Moves posts from other threads behind the owner's own, keeping arrival order.
[[gnu::hot]] void drainIncoming(Queue* q) {
    {
        std::lock_guard guard(q->inbox);
        q->drained.swap(q->incoming);
        q->pending.fetch_and(~Queue::kIncoming);
    }
    for (const QMSG& m : q->drained)
        q->posted.push(m);
    q->drained.clear();
}

// Waits for the queue's wake-up with the lock held on entry and exit; the wait itself is a
// blocking region, entered and left without the queue lock so that a thread in the critical
// section is never held up by us. The sleep is announced before the last look at `ready`:
// a change made after that look sees the announcement and gives the token, which the sleep
// then finds however late it starts. A token given after the look had already found the
// change ends the next wait early, which the callers' loops take as a spurious wake.
template <class Ready>
void blockingWait(Queue* q, std::unique_lock<std::mutex>& held, Ready ready,
                  std::optional<std::int64_t> micros) {
    if (ready())
        return;
    held.unlock();
    {
        BlockingRegion region;
        held.lock();
        q->waiting.store(true);
        const bool sleep = !ready();
        held.unlock();
        if (sleep) {
            KillableWait killable;
            q->wakeup.take(micros);
            killable.returned();
        }
        q->waiting.store(false);
    }
    held.lock();
}

}  // namespace

Queue* makeQueue() {
    Registry& r = registry();
    Queue* q;
    if (!r.spareQueues.empty()) {
        q = r.spareQueues.back();
        r.spareQueues.pop_back();
    } else {
        q = new Queue;
    }
    std::lock_guard guard(q->lock);
    std::lock_guard inboxGuard(q->inbox);
    q->hmq = r.nextQueue++;
    q->alive = true;
    q->shutdownCancelled = false;
    q->pending.store(0);
    q->timed.store(false);
    q->waiting.store(false);  // a thread killed in its wait left it set
    q->wakeup.clear();
    r.queues[q->hmq] = q;
    return q;
}

void retireQueue(Queue* q, bool callProcedures) {
    std::vector<HWND> windows;
    {
        std::lock_guard guard(registry().lock);
        windows = q->windows;
    }
    // Each goes with its tree; one already being destroyed further up the stack is left to
    // that destruction.
    for (HWND h : windows)
        destroyWindowTree(h, callProcedures);
    std::vector<std::shared_ptr<SentMessage>> unanswered;
    {
        std::lock_guard guard(q->lock);
        std::lock_guard inboxGuard(q->inbox);
        q->alive = false;
        unanswered.swap(q->sent);
        q->incoming.clear();
        q->timers.clear();
        q->invalid.clear();
        q->pending.store(0);
    }
    for (auto& s : unanswered)
        complete(s, 0);
    q->posted.removeIf([](const QMSG&) { return true; });
    {
        std::lock_guard guard(registry().lock);
        registry().queues.erase(q->hmq);
        registry().spareQueues.push_back(q);
    }
    if (thread().queue == q)
        setCurrentQueue(nullptr);
}

// Only a giver that finds the owner announced gives a token, and one at most per sleep:
// a post to a queue whose owner is awake costs no system call.
[[gnu::hot]] void wake(Queue* q) {
    if (q->waiting.load() && q->waiting.exchange(false))
        q->wakeup.give();
}

void changed(Queue* q) {
    ++q->changes;
    q->timed.store(!q->timers.empty() || !q->invalid.empty(), std::memory_order_release);
    wake(q);
}

[[gnu::hot]] QMSG makeMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The pointer position is not stamped: asking the desktop for it on every post would
    // cost more than the post, and nothing reads it.
    return {hwnd, msg, mp1, mp2, messageTime(), {0, 0}, 0};
}

[[gnu::hot]] bool postToWindow(Slot* slot, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Queue* q = slot->owner.load(std::memory_order_acquire);
    if (!q)
        return false;
    if (q == currentQueue()) {
        if (!slot->accepting.load(std::memory_order_relaxed))
            return false;
        if (q->pending.load(std::memory_order_acquire) & Queue::kIncoming)
            drainIncoming(q);
        // Made where it is kept: a copy through the stack would cost a stalled load.
        q->posted.append() = makeMessage(hwnd, msg, mp1, mp2);
        return true;
    }
    const QMSG m = makeMessage(hwnd, msg, mp1, mp2);
    {
        std::lock_guard guard(q->inbox);
        // The queue may have been recycled since the slot was read: check under its lock.
        if (slot->owner.load(std::memory_order_relaxed) != q ||
            !slot->accepting.load(std::memory_order_relaxed) || !q->alive)
            return false;
        q->incoming.push_back(m);
        markIncoming(q);
    }
    // The record is pooled: waking a queue that was retired meanwhile is harmless.
    wake(q);
    return true;
}

bool postToQueue(Queue* q, HMQ hmq, const QMSG& m) {
    if (q == currentQueue()) {
        if (q->pending.load(std::memory_order_acquire) & Queue::kIncoming)
            drainIncoming(q);
        q->posted.push(m);
        return true;
    }
    {
        std::lock_guard guard(q->inbox);
        if (q->hmq != hmq || !q->alive)
            return false;
        q->incoming.push_back(m);
        markIncoming(q);
    }
    wake(q);
    return true;
}

void complete(const std::shared_ptr<SentMessage>& s, MRESULT result) {
    if (Queue* reply = s->replyQueue) {
        {
            std::lock_guard guard(reply->lock);
            s->result = result;
            s->done = true;
        }
        wake(reply);
    } else {
        {
            std::lock_guard guard(s->lock);
            s->result = result;
            s->done = true;
        }
        s->cv.notifyAll();
    }
}

void processSent(Queue* q) {
    std::vector<std::shared_ptr<SentMessage>> batch;
    {
        std::lock_guard guard(q->lock);
        batch.swap(q->sent);
        q->pending.fetch_and(~Queue::kSent, std::memory_order_relaxed);
    }
    // Senders are answered even when a window procedure unwinds this thread (a kill).
    struct Unanswered {
        std::vector<std::shared_ptr<SentMessage>>& batch;
        std::size_t next = 0;
        ~Unanswered() {
            for (; next < batch.size(); ++next)
                complete(batch[next], 0);
        }
    } rest{batch};
    for (; rest.next < batch.size(); ++rest.next) {
        auto& s = batch[rest.next];
        MRESULT result = 0;
        if (Window* w = ownedWindow(s->hwnd))
            result = w->proc.load()(s->hwnd, s->msg, s->mp1, s->mp2);
        complete(s, result);
    }
}

void closeWindow(Queue* q, Slot* slot, HWND hwnd) {
    std::vector<std::shared_ptr<SentMessage>> unanswered;
    {
        std::lock_guard guard(q->lock);
        {
            std::lock_guard inboxGuard(q->inbox);
            slot->accepting.store(false);
            // A WM_QUIT stays: it ends the thread's loop, whichever window it was posted to.
            std::erase_if(q->incoming,
                          [hwnd](const QMSG& m) { return m.hwnd == hwnd && m.msg != WM_QUIT; });
        }
        std::erase_if(q->timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
        std::erase(q->invalid, hwnd);
        auto mine = std::stable_partition(q->sent.begin(), q->sent.end(),
                                          [hwnd](const auto& s) { return s->hwnd != hwnd; });
        unanswered.assign(mine, q->sent.end());
        q->sent.erase(mine, q->sent.end());
    }
    for (auto& s : unanswered)
        complete(s, 0);
    q->posted.removeIf([hwnd](const QMSG& m) { return m.hwnd == hwnd && m.msg != WM_QUIT; });
}

[[gnu::hot]] bool nextMessage(Queue* q, const Filter& f, bool remove, QMSG& out) {
    for (;;) {
        unsigned pending = q->pending.load(std::memory_order_acquire);
        if (pending & Queue::kSent)
            processSent(q);
        if (pending & Queue::kIncoming)
            drainIncoming(q);
        if (f.takesAll() && !q->posted.empty()) {  // the message loop's case: the oldest
            out = q->posted.at(0);
            if (remove)
                q->posted.erase(0);
            return true;
        }
        for (std::size_t i = 0, n = q->posted.size(); i < n; ++i) {
            QMSG& m = q->posted.at(i);
            if (f.matches(m.hwnd, m.msg)) {
                out = m;
                if (remove)
                    q->posted.erase(i);
                return true;
            }
        }
        // Nothing posted: a due timer, then a window that needs painting. Most queues have
        // neither, and need not take the lock to learn it (waitForMessage looks again).
        if (!q->timed.load(std::memory_order_acquire))
            return false;
        std::lock_guard guard(q->lock);
        if (q->pending.load(std::memory_order_relaxed))
            continue;
        ULONG now = hostNow();
        Timer* due = nullptr;
        for (Timer& t : q->timers)
            if (isDue(now, t.due) && f.matches(t.hwnd, WM_TIMER) &&
                (!due || static_cast<LONG>(t.due - due->due) < 0))
                due = &t;
        if (due) {
            out = {due->hwnd, WM_TIMER, due->id, 0, now, {0, 0}, 0};
            if (remove)
                due->due = now + due->timeout;
            return true;
        }
        // WM_PAINT is not removed: the window asks again until its painting validates it.
        for (HWND h : q->invalid)
            if (f.matches(h, WM_PAINT)) {
                out = {h, WM_PAINT, 0, 0, now, {0, 0}, 0};
                return true;
            }
        return false;
    }
}

[[gnu::hot]] void waitForMessage(Queue* q, const Filter& f) {
    std::unique_lock held(q->lock);
    if (q->pending.load(std::memory_order_relaxed))
        return;
    for (HWND h : q->invalid)
        if (f.matches(h, WM_PAINT))
            return;
    std::optional<ULONG> nextDue;
    for (const Timer& t : q->timers)
        if (f.matches(t.hwnd, WM_TIMER) && (!nextDue || static_cast<LONG>(t.due - *nextDue) < 0))
            nextDue = t.due;
    std::optional<std::int64_t> micros;
    if (nextDue) {
        ULONG now = hostNow();
        if (isDue(now, *nextDue))
            return;
        micros = realMicros(*nextDue - now);
    }
    // Timers and paint marks were looked at by nextMessage; a change to them wakes us.
    std::uint64_t seen = q->changes;
    blockingWait(
        q, held, [&] { return q->pending.load() != 0 || q->changes != seen; }, micros);
}

void waitForReply(Queue* mine, SentMessage& s) {
    if (!mine) {
        BlockingRegion region;  // left after the lock is released
        std::unique_lock held(s.lock);
        while (!s.done)
            s.cv.wait(held);
        return;
    }
    std::unique_lock held(mine->lock);
    while (!s.done) {
        if (mine->pending.load(std::memory_order_relaxed) & Queue::kSent) {
            held.unlock();
            processSent(mine);
            held.lock();
            continue;
        }
        blockingWait(
            mine, held,
            [&] {
                return s.done || (mine->pending.load(std::memory_order_relaxed) & Queue::kSent);
            },
            std::nullopt);
    }
}

}  // namespace host::win
