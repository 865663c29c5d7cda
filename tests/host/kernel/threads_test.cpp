#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "host/devices.h"
#include "host/kernel.h"
#include "host/kernel/kernel_test_api.h"

namespace {

TID ordinalOfCaller() {
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    EXPECT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
    return tib->tib_ptib2->tib2_ultid;
}

std::atomic<TID> seenOrdinal{0};
void recordOrdinal(ULONG) {
    seenOrdinal = ordinalOfCaller();
}

// Waits for a thread to leave the host's table, failing instead of hanging.
bool gone(TID tid) {
    for (int i = 0; i < 2000 && host::threadKnown(tid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !host::threadKnown(tid);
}

}  // namespace

TEST(Threads, OrdinalsCountFromTheFirstThreadAndGoToAdoptedThreadsToo) {
    EXPECT_EQ(ordinalOfCaller(), 1u);
    PPIB pib = nullptr;
    DosGetInfoBlocks(nullptr, &pib);
    EXPECT_EQ(pib->pib_ulpid, static_cast<PID>(getpid()));

    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, recordOrdinal, 0, 0, 20480), NO_ERROR);
    EXPECT_EQ(tid, 2u);
    APIRET rc = DosWaitThread(&tid, DCWW_WAIT);
    EXPECT_TRUE(rc == NO_ERROR || rc == ERROR_INVALID_THREADID);
    EXPECT_EQ(seenOrdinal, 2u);

    TID adopted = 0;
    std::thread([&] { adopted = ordinalOfCaller(); }).join();
    EXPECT_EQ(adopted, 3u);
    EXPECT_FALSE(host::threadKnown(3));  // forgotten when the thread ended

    ASSERT_EQ(DosCreateThread(&tid, recordOrdinal, 0, 0, 0), NO_ERROR);
    EXPECT_EQ(tid, 4u);  // ordinals are not reused
}

TEST(Threads, WaitCollectsAThreadThatIsStillRunning) {
    static std::atomic<bool> finished{false};
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(
                  &tid,
                  [](ULONG param) {
                      DosSleep(param);
                      finished = true;
                  },
                  50, 0, 20480),
              NO_ERROR);
    TID probe = tid;
    EXPECT_EQ(DosWaitThread(&probe, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_TRUE(finished);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), ERROR_INVALID_THREADID);  // already collected
}

TEST(Threads, UnknownFinishedAndOwnIdsAreRefused) {
    TID self = ordinalOfCaller();
    TID unknown = 42;
    EXPECT_EQ(DosWaitThread(&unknown, DCWW_WAIT), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosWaitThread(&self, DCWW_WAIT), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosKillThread(42), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosKillThread(self), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosWaitThread(nullptr, DCWW_WAIT), ERROR_INVALID_PARAMETER);
    TID tid = 0;
    EXPECT_EQ(DosCreateThread(nullptr, recordOrdinal, 0, 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateThread(&tid, nullptr, 0, 0, 0), ERROR_INVALID_ADDRESS);

    ASSERT_EQ(DosCreateThread(&tid, recordOrdinal, 0, 0, 4096), NO_ERROR);
    ASSERT_TRUE(gone(tid));
    EXPECT_EQ(DosKillThread(tid), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), ERROR_INVALID_THREADID);
}

namespace {

std::atomic<int> passes{0};
void sleepForever(ULONG) {
    for (;;) {
        ++passes;
        DosSleep(SEM_INDEFINITE_WAIT);
    }
}

HEV waitedOn = 0;
HMTX heldByVictim = 0;
void holdMutexAndWait(ULONG) {
    DosRequestMutexSem(heldByVictim, SEM_INDEFINITE_WAIT);
    ++passes;
    DosWaitEventSem(waitedOn, SEM_INDEFINITE_WAIT);
}

}  // namespace

TEST(Threads, KilledSleeperLeavesNoHostLockBehind) {
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, sleepForever, 0, 0, 20480), NO_ERROR);
    while (passes == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(DosKillThread(tid), NO_ERROR);
    EXPECT_FALSE(host::threadKnown(tid));  // the kill returns when the thread is gone
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), ERROR_INVALID_THREADID);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(DosEnterCritSec(), NO_ERROR);  // no share of the running lock was left
    EXPECT_EQ(DosExitCritSec(), NO_ERROR);
}

TEST(Threads, KilledWaiterFreesItsSemaphoresForOthers) {
    ASSERT_EQ(DosCreateEventSem(nullptr, &waitedOn, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateMutexSem(nullptr, &heldByVictim, 0, FALSE), NO_ERROR);
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, holdMutexAndWait, 0, 0, 20480), NO_ERROR);
    while (passes == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(DosCloseEventSem(waitedOn), ERROR_SEM_BUSY);  // it is being waited on

    ASSERT_EQ(DosKillThread(tid), NO_ERROR);
    EXPECT_FALSE(host::threadKnown(tid));
    // Every lock the thread had is free: the semaphore's own, the mutex it owned, the
    // running lock.
    ULONG posts = 9;
    EXPECT_EQ(DosPostEventSem(waitedOn), NO_ERROR);
    EXPECT_EQ(DosQueryEventSem(waitedOn, &posts), NO_ERROR);
    EXPECT_EQ(posts, 1u);
    EXPECT_EQ(DosCloseEventSem(waitedOn), NO_ERROR);
    EXPECT_EQ(DosRequestMutexSem(heldByVictim, 1000), ERROR_SEM_OWNER_DIED);
    EXPECT_EQ(DosReleaseMutexSem(heldByVictim), NO_ERROR);  // and the caller owns it now
    EXPECT_EQ(DosEnterCritSec(), NO_ERROR);
    EXPECT_EQ(DosExitCritSec(), NO_ERROR);
}

namespace {

// A driver whose read holds the driver's lock until the test lets it go.
std::latch* readEntered = nullptr;
std::latch* readMayReturn = nullptr;
std::atomic<bool> returnedToProgram{false};

class SlowDevice : public host::Device {
  public:
    APIRET read(void*, ULONG, ULONG* actual) override {
        readEntered->count_down();
        readMayReturn->wait();
        *actual = 0;
        return NO_ERROR;
    }
};

void readOnce(ULONG) {
    HFILE hf = 0;
    ULONG action = 0;
    DosOpen("SLOW$", &hf, &action, 0, 0, 1, 0x42, nullptr);
    char buffer[4];
    ULONG got = 0;
    DosRead(hf, buffer, sizeof buffer, &got);
    returnedToProgram = true;  // a kill during the read must stop the thread before this
}

}  // namespace

TEST(Threads, KillInsideTheHostWaitsUntilTheThreadLeavesIt) {
    std::latch entered(1), mayReturn(1);
    readEntered = &entered;
    readMayReturn = &mayReturn;
    host::registerDevice("SLOW$", [](ULONG, ULONG, std::unique_ptr<host::Device>& d) {
        d = std::make_unique<SlowDevice>();
        return NO_ERROR;
    });
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, readOnce, 0, 0, 20480), NO_ERROR);
    entered.wait();
    // Timed from before the driver's 60 ms begin, however late the kill itself comes.
    auto start = std::chrono::steady_clock::now();
    std::thread driverFinishes([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_TRUE(host::threadKnown(tid));  // still inside the driver: the kill waits
        mayReturn.count_down();
    });
    ASSERT_EQ(DosKillThread(tid), NO_ERROR);
    // The kill returned only once the thread had left the driver and was gone, so whatever
    // the driver was filling in may be freed now.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_FALSE(host::threadKnown(tid));
    EXPECT_FALSE(returnedToProgram);
    driverFinishes.join();
}

TEST(Threads, KillOfAThreadWaitingToLeaveABlockingCallDoesNotWaitForTheCriticalSection) {
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, sleepForever, 0, 0, 20480), NO_ERROR);
    while (passes == 0)
        std::this_thread::yield();
    ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(DosKillThread(tid), NO_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(host::threadKnown(tid));
    EXPECT_EQ(DosExitCritSec(), NO_ERROR);
    EXPECT_EQ(passes, 1);
}
