#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "host/kernel.h"
#include "host/kernel/blocking.h"

namespace {

// Two stores that belong together, made in program code between two blocking calls, like
// the input thread's cursor update.
std::atomic<long> first{0}, second{0};
std::atomic<bool> stop{false};

void pairedStores(ULONG) {
    while (!stop) {
        first.fetch_add(1, std::memory_order_relaxed);
        for (int spin = 0; spin < 50; ++spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        second.fetch_add(1, std::memory_order_relaxed);
        DosSleep(0);
    }
}

}  // namespace

TEST(CritSec, NoOtherThreadRunsProgramCodeInside) {
    TID writers[2];
    ASSERT_EQ(DosCreateThread(&writers[0], pairedStores, 0, 0, 20480), NO_ERROR);
    ASSERT_EQ(DosCreateThread(&writers[1], pairedStores, 0, 0, 20480), NO_ERROR);
    long halfDone = 0;
    long progressInside = 0;
    // Many checks, and enough writer passes between them for a half-done pair to be likely.
    for (int i = 0; i < 3000 || (first.load() < 3000 && i < 3000000); ++i) {
        ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
        long a = first.load(), b = second.load();
        if (a != b)
            ++halfDone;
        for (int spin = 0; spin < 200; ++spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        if (first.load() != a)
            ++progressInside;
        ASSERT_EQ(DosExitCritSec(), NO_ERROR);
        if (i % 64 == 0)
            DosSleep(0);
    }
    stop = true;
    for (TID& tid : writers)
        DosWaitThread(&tid, DCWW_WAIT);
    EXPECT_EQ(halfDone, 0);
    EXPECT_EQ(progressInside, 0);
    EXPECT_GE(first.load(), 3000);  // the writers did run between the critical sections
}

TEST(CritSec, NestsAndComplainsOfAnExitWithoutEnter) {
    EXPECT_EQ(DosExitCritSec(), ERROR_CRITSEC_UNDERFLOW);
    ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
    ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
    EXPECT_EQ(DosSleep(1), NO_ERROR);  // blocking inside does not give the section away
    EXPECT_EQ(DosExitCritSec(), NO_ERROR);
    EXPECT_EQ(DosExitCritSec(), NO_ERROR);
    EXPECT_EQ(DosExitCritSec(), ERROR_CRITSEC_UNDERFLOW);
}

TEST(CritSec, ThreadsInsideBlockingCallsStayThereUntilItEnds) {
    // The sleeper must still be asleep when the section is entered; on a busy machine this
    // thread may lose the processor for longer than the sleep, so a round where the sleeper
    // was done first shows nothing and another is tried.
    static std::atomic<int> woke;
    bool shown = false;
    for (int round = 0; round < 20 && !shown; ++round) {
        woke = 0;
        TID sleeper;
        ASSERT_EQ(DosCreateThread(
                      &sleeper,
                      [](ULONG) {
                          DosSleep(20);
                          ++woke;
                      },
                      0, 0, 20480),
                  NO_ERROR);
        ASSERT_EQ(DosEnterCritSec(), NO_ERROR);  // the sleeper is asleep: no wait for it
        const int before = woke;
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        EXPECT_EQ(woke, before);  // its sleep ended, but it may not run on
        ASSERT_EQ(DosExitCritSec(), NO_ERROR);
        APIRET rc = DosWaitThread(&sleeper, DCWW_WAIT);
        EXPECT_TRUE(rc == NO_ERROR || rc == ERROR_INVALID_THREADID);  // it may have ended
        EXPECT_EQ(woke, 1);
        shown = before == 0;
    }
    EXPECT_TRUE(shown) << "the sleeper always woke before the section was entered";
}

TEST(CritSec, AnAdoptedThreadWaitingInABlockingRegionDoesNotHoldItUp) {
    std::atomic<bool> inside{false}, release{false};
    std::thread other([&] {
        host::joinHostThreads();
        host::BlockingRegion wait;
        inside = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!inside)
        std::this_thread::yield();
    EXPECT_EQ(DosEnterCritSec(), NO_ERROR);
    EXPECT_EQ(DosExitCritSec(), NO_ERROR);
    release = true;
    other.join();
}

TEST(CritSec, ThreadsThatOnlyAskOrServeTheHostNeverHoldItUp) {
    std::atomic<int> ready{0};
    std::atomic<bool> release{false};
    TID asked = 0;
    std::thread asker([&] {  // reads its ordinal, then waits outside the host
        PTIB tib = nullptr;
        DosGetInfoBlocks(&tib, nullptr);
        asked = tib->tib_ptib2->tib2_ultid;
        ++ready;
        while (!release)
            std::this_thread::yield();
    });
    std::thread service([&] {  // took part once, then became a service thread
        DosSleep(0);
        host::markServiceThread();
        ++ready;
        while (!release)
            std::this_thread::yield();
    });
    while (ready < 2)
        std::this_thread::yield();
    EXPECT_NE(asked, 0u);
    EXPECT_EQ(DosEnterCritSec(), NO_ERROR);
    EXPECT_EQ(DosExitCritSec(), NO_ERROR);
    release = true;
    asker.join();
    service.join();
}
