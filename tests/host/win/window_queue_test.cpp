/*
 * Checks message queues within one thread and between several: filtering, order, waking a sleeping
 * receiver, sends that wait for an answer, and what happens when a window or its thread goes away.
 * The tests with a receiver thread share a pattern. That thread makes its own queue and window,
 * installs its procedure and then publishes the handle in an atomic, which the test spins on
 * before it posts or sends. A WM_QUIT ends the receiver's loop so that it can be joined, except
 * where the thread's death is itself the subject.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "host/kernel.h"
#include "host/win/window_internal.h"
#include "host/window.h"
#include "tests/host/win/window_test_util.h"

using namespace wintest;

TEST(WindowQueue, SecondQueueOnAThreadFailsAndTheInfoNamesTheFirst) {
    ThreadQueue q;
    // A thread can have one queue at a time. The failed call must leave the first one in place, as
    // the queue info below confirms.
    EXPECT_EQ(WinCreateMsgQueue(q.hab, 0), 0u);
    // The comparison is limited to the low 16 bits, which hold the error code.
    EXPECT_EQ(WinGetLastError(0) & 0xFFFF, WINERR_QUEUE_EXISTS);
    EXPECT_EQ(WinGetLastError(0) & 0xFFFF, WINERR_QUEUE_EXISTS);  // reading keeps it

    MQINFO info{};
    ASSERT_TRUE(WinQueryQueueInfo(HMQ_CURRENT, &info, sizeof info));
    EXPECT_EQ(info.cb, 20u);
    EXPECT_EQ(info.hmq, q.hmq);
    EXPECT_NE(info.tid, 0u);

    // A thread without a queue has nothing to describe.
    std::thread([] {
        MQINFO none{};
        EXPECT_FALSE(WinQueryQueueInfo(HMQ_CURRENT, &none, sizeof none));
        EXPECT_EQ(none.hmq, 0u);
        // Read on the thread that failed, since each thread has its own last error.
        EXPECT_EQ(WinGetLastError(0), WINERR_NO_MSG_QUEUE);
    }).join();
}

TEST(WindowQueue, DestroyedQueueCanBeMadeAgainAndCancelShutdownIsRecorded) {
    HAB hab = WinInitialize(0);
    HMQ first = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(WinCancelShutdown(first, TRUE));
    EXPECT_TRUE(host::win::shutdownCancelled(first));
    ASSERT_TRUE(WinDestroyMsgQueue(first));
    // The handle is dead after the first call, so destroying it again must fail.
    EXPECT_FALSE(WinDestroyMsgQueue(first));
    HMQ second = WinCreateMsgQueue(hab, 0);
    EXPECT_NE(second, 0u);
    // A fresh handle keeps an old copy of the first from naming the new queue. The cancelled
    // shutdown must not carry over to it either.
    EXPECT_NE(second, first);
    EXPECT_FALSE(host::win::shutdownCancelled(second));
    // This thread already has a queue, yet the error names the anchor block, so the anchor block
    // is checked before the existing queue.
    EXPECT_FALSE(WinCreateMsgQueue(hab + 1000, 0));
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HAB);
}

// One row of the filter table, applied to three queued messages: WM_USER + 1 for the first window,
// WM_USER + 2 for the second, WM_USER + 3 for the first again.
struct PeekCase {
    const char* rule;
    bool byWindow;  // filter on the second window
    // Both 0 means no range filter.
    ULONG first, last;
    ULONG fl;
    ULONG expectMsg;  // 0: nothing
    // What an unfiltered drain finds afterwards: 2 if the peek removed a message, 3 if it found
    // none or left it queued.
    size_t leftQueued;
};

// GoogleTest finds this by argument-dependent lookup and shows the rule in its output; without it
// the parameter would be printed as raw bytes.
void PrintTo(const PeekCase& c, std::ostream* os) {
    *os << c.rule;
}

class PeekFilter : public testing::TestWithParam<PeekCase> {};

TEST_P(PeekFilter, FindsAndRemovesOnlyWhatTheFilterNames) {
    const PeekCase& c = GetParam();
    ThreadQueue q;
    HWND a = objectWindow(), b = objectWindow();
    ASSERT_TRUE(WinPostMsg(a, WM_USER + 1, 11, 0));
    ASSERT_TRUE(WinPostMsg(b, WM_USER + 2, 22, 0));
    ASSERT_TRUE(WinPostMsg(a, WM_USER + 3, 33, 0));

    QMSG m{};
    BOOL got = WinPeekMsg(q.hab, &m, c.byWindow ? b : 0, c.first, c.last, c.fl);
    EXPECT_EQ(got != FALSE, c.expectMsg != 0) << c.rule;
    // When nothing matches there is no message to compare, so just the result and the remaining
    // count are checked.
    if (c.expectMsg) {
        EXPECT_EQ(m.msg, c.expectMsg) << c.rule;
    }

    size_t left = 0;
    // Takes out what is left with no filter, so that a message removed by mistake shows up as a
    // lower count.
    while (WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE))
        ++left;
    EXPECT_EQ(left, c.leftQueued) << c.rule;
}

// In the last row the range runs backwards, from WM_USER + 3 down to WM_USER + 1. It then accepts
// what is at or above the first or at or below the last, which leaves out WM_USER + 2, and the
// oldest match is WM_USER + 1. The cases are named by index because test names cannot contain the
// spaces and punctuation of the rules.
INSTANTIATE_TEST_SUITE_P(
    Table, PeekFilter,
    testing::Values(
        PeekCase{"no filter takes the oldest", false, 0, 0, PM_REMOVE, WM_USER + 1, 2},
        PeekCase{"PM_NOREMOVE leaves it queued", false, 0, 0, PM_NOREMOVE, WM_USER + 1, 3},
        PeekCase{"window filter skips others' messages", true, 0, 0, PM_REMOVE, WM_USER + 2, 2},
        PeekCase{"range filter, bounds inclusive", false, WM_USER + 3, WM_USER + 3, PM_REMOVE,
                 WM_USER + 3, 2},
        PeekCase{"range filter that nothing meets", false, WM_USER + 7, WM_USER + 9, PM_REMOVE, 0,
                 3},
        PeekCase{"window and range must both match", true, WM_USER + 3, WM_USER + 3, PM_REMOVE, 0,
                 3},
        PeekCase{"first above last excludes the gap", false, WM_USER + 3, WM_USER + 1, PM_REMOVE,
                 WM_USER + 1, 2}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(WindowQueue, GetMsgEndsTheLoopOnQuitWhichIsRemovedNotDispatched) {
    ThreadQueue q;
    HWND w = objectWindow();
    seen().clear();
    // The quit is posted between two ordinary messages: the first must be dispatched, the quit
    // must end the loop in its turn, and the last must stay queued.
    WinPostMsg(w, WM_USER, 1, 0);
    WinPostMsg(w, WM_QUIT, 0, 0);
    WinPostMsg(w, WM_USER, 2, 0);
    QMSG m;
    int loops = 0;
    while (WinGetMsg(q.hab, &m, 0, 0, 0)) {
        WinDispatchMsg(q.hab, &m);
        ++loops;
    }
    EXPECT_EQ(loops, 1);
    // WinGetMsg fills in the message even when it returns FALSE.
    EXPECT_EQ(m.msg, WM_QUIT);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].mp1, 1u);
    ASSERT_TRUE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));  // the message after the quit
    EXPECT_EQ(m.mp1, 2u);
}

TEST(WindowQueue, PostsKeepTheirOrderFromOneThreadAndFromMany) {
    ThreadQueue q;
    HWND w = objectWindow();
    // Three threads and this one post 2000 messages each before any is read, so the queue has to
    // hold 8000 at once.
    constexpr int kPerThread = 2000;
    std::vector<std::thread> posters;
    for (int t = 1; t <= 3; ++t)
        posters.emplace_back([w, t] {
            for (int i = 0; i < kPerThread; ++i)
                ASSERT_TRUE(WinPostMsg(w, WM_USER + t, i, 0));
        });
    for (int i = 0; i < kPerThread; ++i)
        WinPostMsg(w, WM_USER, i, 0);
    // The loop below stops at the first empty queue, so all posts have to be in before it starts.
    for (auto& p : posters)
        p.join();

    // The next number due from each poster. Messages of different posters may mix freely, but
    // those of one must arrive without a gap or a swap.
    std::vector<MPARAM> next(4, 0);
    QMSG m;
    int total = 0;
    while (WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE)) {
        // A message below WM_USER would wrap round to a huge unsigned number, which the next check
        // catches before it is used as an index.
        ULONG from = m.msg - WM_USER;
        ASSERT_LT(from, 4u);
        ASSERT_EQ(m.mp1, next[from]) << "poster " << from;
        ++next[from];
        ++total;
    }
    EXPECT_EQ(total, 4 * kPerThread);
}

TEST(WindowQueue, APostFromAnotherThreadWakesABlockedGetMsg) {
    ThreadQueue q;
    HWND w = objectWindow();
    std::thread poster([w] {
        // Gives the main thread time to fall asleep in WinGetMsg. A post that came before that
        // would simply be found in the queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WinPostMsg(w, WM_USER + 5, 0, 0);
    });
    QMSG m;
    ASSERT_TRUE(WinGetMsg(q.hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, WM_USER + 5);
    poster.join();
}

namespace {
// The answer depends on the round number, so a send that was dropped or answered with 0 cannot
// pass for a served one.
MRESULT nextNumberProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return msg == WM_USER + 2 ? mp1 + 1 : WinDefWindowProc(hwnd, msg, mp1, mp2);
}
}  // namespace

// Rounds of one message each, a post or a send in turn, to a receiver that has just taken
// the last one and is going back to sleep; each sets out at a staggered moment after the last
// was taken, so some land between the receiver's last look at its queue and its sleep, and
// must still wake it. A lost wake-up leaves its round unfinished (the wait for it is bounded,
// and the quit posted at the end wakes the receiver again).
TEST(WindowQueue, PostsAndSendsWakeAReceiverGoingToSleep) {
    constexpr int kRounds = 4000;
    std::atomic<HWND> target{0};
    // The main thread raises round to let a round begin, and done holds the last round completed.
    // The next round starts after done has caught up, so at most one message is under way.
    std::atomic<int> done{0}, round{0};
    std::atomic<long> outOfOrder{0};
    std::thread receiver([&] {
        ThreadQueue q;
        ULONG flags = 0;
        HWND w = WinCreateStdWindow(HWND_OBJECT, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
        WinSubclassWindow(w, nextNumberProc);
        // Published after the subclassing, so that no message can reach the procedure the window
        // was created with.
        target = w;
        QMSG m;
        // Sends never come out of this loop as messages: WinGetMsg calls the window procedure for
        // them while it waits. Posts do come out and are handled here without being dispatched.
        while (WinGetMsg(q.hab, &m, 0, 0, 0)) {
            if (m.msg != WM_USER + 1)
                continue;
            // Posts carry the odd rounds, so when round 3 is taken, done must stand at 2.
            if (static_cast<int>(m.mp1) != done.load() + 1)
                ++outOfOrder;
            done.store(static_cast<int>(m.mp1));
        }
    });
    while (!target)
        std::this_thread::yield();
    // Spins for 0 to 399 steps depending on the round: round 1 gives 37, round 11 gives 407 % 400
    // = 7. The fence keeps the otherwise empty loop from being optimised away.
    auto stagger = [](int r) {
        for (int spin = 0, n = (r * 37) % 400; spin < n; ++spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);
    };
    std::thread sender([&] {
        ThreadQueue q;  // the answer comes back through this queue's own wake-up
        for (int r = 2; r <= kRounds; r += 2) {
            // Waits for at least r and not for exactly r, so that setting round to the last value
            // releases all the remaining rounds at once.
            while (round.load() < r)
                std::this_thread::yield();
            stagger(r);
            // The sender marks its round done itself, and just when the answer is right: round 2
            // must be answered with 3.
            if (WinSendMsg(target, WM_USER + 2, r, 0) == static_cast<MRESULT>(r) + 1)
                done.store(r);
        }
    });
    int finished = 0;
    for (int r = 1; r <= kRounds; ++r) {
        round.store(r);
        if (r % 2) {
            stagger(r);
            ASSERT_TRUE(WinPostMsg(target, WM_USER + 1, r, 0));
        }
        // Long enough for a slow machine, while a lost wake-up ends the test after five seconds
        // and does not hang it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (done.load() < r && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Leaves the loop but not the test, because the two threads still have to be released and
        // joined.
        if (done.load() < r)
            break;
        finished = r;
    }
    EXPECT_EQ(finished, kRounds) << "round " << finished + 1 << " never woke the receiver";
    round.store(kRounds);  // a sender left behind finishes its rounds
    WinPostMsg(target, WM_QUIT, 0, 0);
    sender.join();
    receiver.join();
    EXPECT_EQ(outOfOrder.load(), 0);
}

TEST(WindowQueue, PostsToADestroyedWindowFailAndQueuedOnesAreDropped) {
    ThreadQueue q;
    HWND w = objectWindow();
    // Two messages are waiting when the window is destroyed: the ordinary one has to vanish with
    // it, the quit has to stay.
    ASSERT_TRUE(WinPostMsg(w, WM_USER, 0, 0));
    ASSERT_TRUE(WinPostMsg(w, WM_QUIT, 0, 0));
    ASSERT_TRUE(WinDestroyWindow(w));
    EXPECT_FALSE(WinIsWindow(q.hab, w));
    EXPECT_FALSE(WinPostMsg(w, WM_USER, 0, 0));
    EXPECT_EQ(WinGetLastError(0), WINERR_INVALID_HWND);
    // The refusal must not depend on the caller being the window's own thread.
    std::thread([w] { EXPECT_FALSE(WinPostMsg(w, WM_USER, 0, 0)); }).join();

    // Only the WM_QUIT survives: it still has to end the loop.
    QMSG m;
    ASSERT_TRUE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.msg, WM_QUIT);
    EXPECT_FALSE(WinPeekMsg(q.hab, &m, 0, 0, 0, PM_REMOVE));
    // A message built by hand for the dead window, as if it had been fetched before the
    // destruction. Dispatching it must do nothing and give 0.
    m = {w, WM_USER, 0, 0, 0, {0, 0}, 0};
    EXPECT_EQ(WinDispatchMsg(q.hab, &m), 0u);
}

namespace {
// The parameters are weighted differently, so that 20 and 2 give 42 while the same two swapped
// would give 24.
MRESULT answerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER)
        return mp1 * 2 + mp2;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
}  // namespace

TEST(WindowQueue, SendToAnotherThreadsWindowReturnsItsAnswer) {
    std::atomic<HWND> target{0};
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        ThreadQueue q;
        ULONG flags = 0;
        HWND w = WinCreateStdWindow(HWND_OBJECT, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
        WinSubclassWindow(w, answerProc);
        target = w;
        QMSG m;
        while (WinGetMsg(q.hab, &m, 0, 0, 0))
            WinDispatchMsg(q.hab, &m);
        // Set after the loop, so it shows that the receiver left through the quit.
        stop = true;
    });
    while (!target)
        std::this_thread::yield();
    {
        ThreadQueue q;  // the sender may have a queue of its own, or not (below)
        EXPECT_EQ(WinSendMsg(target, WM_USER, 20, 2), 42u);
    }
    // This thread has no queue, so the answer must find its way back without one: 1 * 2 + 1 = 3.
    std::thread([&] { EXPECT_EQ(WinSendMsg(target, WM_USER, 1, 1), 3u); }).join();
    WinPostMsg(target, WM_QUIT, 0, 0);
    receiver.join();
    EXPECT_TRUE(stop);
}

TEST(WindowQueue, SendToAWindowWhoseThreadEndsIsAnsweredZero) {
    std::atomic<HWND> target{0};
    std::atomic<bool> release{false};
    std::thread owner([&] {
        HAB hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        ULONG flags = 0;
        HWND w = WinCreateStdWindow(HWND_OBJECT, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
        WinSubclassWindow(w, answerProc);
        target = w;
        while (!release)
            std::this_thread::yield();
        // Ends without a message loop and without destroying anything.
    });
    while (!target)
        std::this_thread::yield();
    // The owner never fetches messages, so the procedure cannot run and the send stays waiting.
    // When the owner ends, the sender must be released with 0, not with the 42 the procedure would
    // give.
    std::thread sender([&] { EXPECT_EQ(WinSendMsg(target, WM_USER, 20, 2), 0u); });
    // Lets the sender start waiting before the owner ends. If it is late, it sends to a window
    // that is already gone, which must give 0 as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    owner.join();
    sender.join();
    EXPECT_FALSE(WinIsWindow(0, target));
}

TEST(WindowQueue, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    // Static so that the lambda can use it without a capture; a lambda with captures could not be
    // turned into a plain window procedure.
    static std::atomic<HWND> other{0};
    auto proc = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == WM_USER)
            return WinSendMsg(other, WM_USER + 1, mp1 + 1, 0) + 1;
        if (msg == WM_USER + 1)
            return mp1 * 10;
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    };
    ThreadQueue q;
    ULONG flags = 0;
    HWND mine = WinCreateStdWindow(HWND_OBJECT, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
    WinSubclassWindow(mine, +proc);
    std::atomic<HWND> theirs{0};
    std::thread peer([&] {
        ThreadQueue pq;
        HWND w = WinCreateStdWindow(HWND_OBJECT, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
        WinSubclassWindow(w, +proc);
        theirs = w;
        QMSG m;
        while (WinGetMsg(pq.hab, &m, 0, 0, 0))
            WinDispatchMsg(pq.hab, &m);
    });
    while (!theirs)
        std::this_thread::yield();
    // Must be set before the send below, as the peer's procedure reads it to know where to send
    // back.
    other = mine;
    // theirs handles WM_USER by sending WM_USER+1 back to us while we wait on it.
    EXPECT_EQ(WinSendMsg(theirs, WM_USER, 4, 0), 51u);
    WinPostMsg(theirs, WM_QUIT, 0, 0);
    peer.join();
}

TEST(WindowQueue, AKilledThreadLosesItsWindowsAndSendsToThemAnswerZero) {
    // Static because the thread function is a lambda without captures, as DosCreateThread takes a
    // plain function.
    static std::atomic<HWND> target{0};
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(
                  &tid,
                  [](ULONG) {
                      ThreadQueue q;
                      target = objectWindow();
                      QMSG m;
                      while (WinGetMsg(q.hab, &m, 0, 0, 0))
                          WinDispatchMsg(q.hab, &m);
                  },
                  0, 0, 0),
              NO_ERROR);
    while (!target)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // waiting in WinGetMsg
    ASSERT_EQ(DosKillThread(tid), NO_ERROR);                     // returns once the thread is gone
    // The thread had no chance to destroy its window itself, yet the handle must be invalid by the
    // time the kill returns. A send must then give 0 at once and not wait for a thread that is
    // gone.
    EXPECT_FALSE(WinIsWindow(0, target));
    EXPECT_FALSE(WinPostMsg(target, WM_USER, 0, 0));
    EXPECT_EQ(WinSendMsg(target, WM_USER, 1, 1), 0u);
}

TEST(WindowQueue, ASenderIsAnsweredWhenTheReceiverIsKilledInsideTheProcedure) {
    static std::atomic<HWND> target{0};
    // Tells the test that the procedure has been entered. The kill then hits a send that is being
    // worked on, not one still waiting to be picked up.
    static std::atomic<bool> inside{false};
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(
                  &tid,
                  [](ULONG) {
                      ThreadQueue q;
                      HWND w = objectWindow();
                      WinSubclassWindow(w, [](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
                          if (msg == WM_USER) {
                              inside = true;
                              // Holds the procedure open for a minute, far longer than the kill
                              // needs to arrive.
                              DosSleep(60000);  // killed here
                          }
                          return WinDefWindowProc(h, msg, mp1, mp2);
                      });
                      target = w;
                      QMSG m;
                      while (WinGetMsg(q.hab, &m, 0, 0, 0))
                          WinDispatchMsg(q.hab, &m);
                  },
                  0, 0, 0),
              NO_ERROR);
    while (!target)
        std::this_thread::yield();
    std::thread sender([] { EXPECT_EQ(WinSendMsg(target, WM_USER, 0, 0), 0u); });
    // Killing the thread before this point could catch it still in its message loop, which is a
    // different case.
    while (!inside)
        std::this_thread::yield();
    ASSERT_EQ(DosKillThread(tid), NO_ERROR);
    // The join returns once the sender has its answer, although the procedure that was to give it
    // never finished.
    sender.join();
    EXPECT_FALSE(WinIsWindow(0, target));
}
