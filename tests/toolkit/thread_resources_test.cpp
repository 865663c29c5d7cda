/*
 * Checks the record of anchor block and message queue that each thread gets, and the guard that
 * exists while at least one record is listed. threadInit makes the record, as does a first request
 * for the queue or the anchor block, and threadTerm removes it. The tests share the main thread
 * and the process-wide list, so each must remove its record before it ends: later tests expect
 * guard() to start at 0.
 */
#include "toolkit/thread_resources.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/event_log.h"
#include "host/window.h"

namespace {

TEST(ThreadResources, SecondThreadInitFindsTheRecordAndCreatesNothing) {
    // Drops events logged by earlier tests, so that the counts below cover these calls alone.
    host::log::clear();
    ASSERT_TRUE(LiteWindowResources::threadInit(false));
    EXPECT_TRUE(host::log::events("cancel-shutdown").empty());
    const HAB hab = LiteWindowResources::anchorBlock();
    const HMQ hmq = LiteWindowResources::messageQueue();
    EXPECT_NE(hab, 0u);
    EXPECT_NE(hmq, 0u);

    ASSERT_TRUE(LiteWindowResources::threadInit(true));
    EXPECT_EQ(LiteWindowResources::anchorBlock(), hab);
    EXPECT_EQ(LiteWindowResources::messageQueue(), hmq);
    EXPECT_EQ(LiteWindowResources::getThreadResource(LiteWindowResources::findOrCreate)->next,
              nullptr);                                  // still one record
    ASSERT_TRUE(LiteWindowResources::threadInit(true));  // the flag is applied every time
    // Only the two threadInit(true) calls log an event, although the record was made by
    // threadInit(false).
    auto cancels = host::log::events("cancel-shutdown");
    ASSERT_EQ(cancels.size(), 2u);
    EXPECT_EQ(cancels[1].data["hmq"], hmq);
    EXPECT_EQ(cancels[1].data["always"], true);
    EXPECT_FALSE(LiteWindowResources::threadTerm());
}

TEST(ThreadResources, ThreadTermDestroysTheQueueAndIsHarmlessWithoutARecord) {
    EXPECT_FALSE(LiteWindowResources::threadTerm());  // never had one
    EXPECT_EQ(LiteWindowResources::guard(), 0u);

    // Asking for the queue makes the record here, without threadInit.
    const HMQ hmq = LiteWindowResources::messageQueue();
    ASSERT_NE(hmq, 0u);
    EXPECT_FALSE(LiteWindowResources::threadTerm());
    // The queue is gone, so the thread can make a new one of its own.
    const HAB hab = WinInitialize(0);
    const HMQ fresh = WinCreateMsgQueue(hab, 0);
    EXPECT_NE(fresh, 0u);
    WinDestroyMsgQueue(fresh);
    WinTerminate(hab);
}

TEST(ThreadResources, GuardLivesWhileTheListIsNonEmptyAndIsMadeAgainLater) {
    EXPECT_EQ(LiteWindowResources::guard(), 0u);
    ASSERT_TRUE(LiteWindowResources::threadInit(false));
    EXPECT_NE(LiteWindowResources::guard(), 0u);

    HAB other = 0;
    // The other thread adds and removes its own record while this one's stays listed, so its
    // threadTerm must leave the guard alone. The join also makes other safe to read.
    std::thread([&] {
        other = LiteWindowResources::anchorBlock();
        LiteWindowResources::threadTerm();
    }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(LiteWindowResources::guard(), 0u);  // this thread's record is still listed

    LiteWindowResources::threadTerm();
    EXPECT_EQ(LiteWindowResources::guard(), 0u);

    // Now the list starts empty: the guard must be made again by the first request and go with the
    // last record.
    std::thread([&] {
        other = LiteWindowResources::anchorBlock();  // lazily, without threadInit
        EXPECT_NE(LiteWindowResources::guard(), 0u);
        LiteWindowResources::threadTerm();
    }).join();
    EXPECT_NE(other, 0u);
    EXPECT_EQ(LiteWindowResources::guard(), 0u);
}

// The queue exists before threadInit runs, and the record must hold that same handle instead of
// asking for a second queue.
TEST(ThreadResources, AnExistingQueueIsAdopted) {
    const HAB hab = WinInitialize(0);
    const HMQ own = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(own, 0u);

    ASSERT_TRUE(LiteWindowResources::threadInit(false));
    EXPECT_EQ(LiteWindowResources::messageQueue(), own);
    LiteWindowResources::threadTerm();
    WinTerminate(hab);
}

// Eight threads run 200 rounds each, so records come and go while other threads add theirs, and
// the list may empty at any moment. This exercises making and destroying the guard under
// contention.
TEST(ThreadResources, ThreadsStartingAndEndingTogetherEachGetTheirOwnPair) {
    constexpr int threads = 8;
    constexpr int rounds = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                if (!LiteWindowResources::threadInit(false))
                    ++failures;
                const HMQ hmq = LiteWindowResources::messageQueue();
                // HMQ_CURRENT asks the host for the calling thread's queue; a different handle
                // would mean the record belongs to another thread.
                MQINFO info{};
                if (hmq == 0 || !WinQueryQueueInfo(HMQ_CURRENT, &info, sizeof info) ||
                    info.hmq != hmq)
                    ++failures;
                LiteWindowResources::threadTerm();
            }
        });
    for (auto& th : pool)
        th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(LiteWindowResources::guard(), 0u);
}

}  // namespace
