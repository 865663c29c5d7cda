/*
 * Exercises the host clock that program code reads in milliseconds: how scale changes, advances
 * and holds affect the counter, how host durations become real microseconds, and how DosSleep and
 * DosQuerySysInfo follow it. The scale, the hold and the sleep observer are shared by the whole
 * process, so a test that changes one puts it back before it ends.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/kernel.h"
#include "host/kernel/clock_test_api.h"

TEST(HostClock, ScaleSpeedsHostTimeWithoutJumps) {
    host::clock::setScale(50);
    ULONG before = host::clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ULONG after = host::clock::now();
    EXPECT_GE(after - before, 1000u);  // 20 real ms at 50 host ms each
    host::clock::setScale(1);
    ULONG rescaled = host::clock::now();
    EXPECT_GE(rescaled, after);  // a scale change never runs the counter backwards
    // Host time still runs at 50 until the new scale is set, so this leaves room for about 10 real
    // ms between the two calls.
    EXPECT_LT(rescaled - after, 500u);
    EXPECT_EQ(host::clock::toRealMicros(30), 30000);
    host::clock::setScale(10);
    EXPECT_EQ(host::clock::toRealMicros(30), 3000);
    host::clock::setScale(-1);  // refused: the clock keeps its scale
    EXPECT_EQ(host::clock::scale(), 10);
    host::clock::setScale(1);
}

// The counter is read without a lock: a reader that met a scale change or an advance half
// made would see it jump, most often backwards.
TEST(HostClock, ReadersNeverSeeTheCounterRunBackwardsWhileItChanges) {
    std::atomic<bool> done{false};
    std::atomic<long> backwards{0}, reads{0};
    std::thread reader([&] {
        ULONG last = host::clock::now();
        while (!done.load()) {
            const ULONG now = host::clock::now();
            // The unsigned difference read as signed tells a wrap from a step back: from
            // 0xFFFFFFFE to 5 is +7, while from 8 to 7 is -1.
            if (static_cast<LONG>(now - last) < 0)
                backwards.fetch_add(1);
            last = now;
            reads.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Both bounds must be met, so a reader that is scheduled late still overlaps with plenty of
    // changes.
    for (int i = 0; i < 2000 || reads.load() < 10000; ++i) {
        host::clock::setScale(i % 2 ? 1 : 50);
        host::clock::advance(1);
        // The scale alternates every pass and the hold has a period of three, so six passes cover
        // each pairing of the two.
        host::clock::holdStill(i % 3 == 0);
    }
    done = true;
    reader.join();
    host::clock::holdStill(false);
    host::clock::setScale(1);
    EXPECT_EQ(backwards.load(), 0);
}

TEST(HostClock, ScalesBeyondWhatItsConversionsHoldAreRefusedAndWaitsSaturate) {
    for (double extreme : {1e300, 1e-300, 1e12, 1e-12}) {
        host::clock::setScale(2);
        host::clock::setScale(extreme);
        EXPECT_EQ(host::clock::scale(), 2) << extreme;
    }
    // The slowest clock a test uses: the longest wait is long, never negative or wrapped.
    host::clock::setScale(1e-9);
    EXPECT_EQ(host::clock::toRealMicros(10), 10000000000000);
    // At this scale the wait would be about 4.3e21 microseconds, more than 64 bits hold, so the
    // conversion stops at its limit.
    EXPECT_EQ(host::clock::toRealMicros(0xFFFFFFFFu), host::clock::kLongestRealWaitMicros);
    host::clock::setScale(1e9);
    // The exact result is far below one microsecond; a wait that is not zero is rounded up and
    // never becomes no wait.
    EXPECT_EQ(host::clock::toRealMicros(10), 1);
    host::clock::now();  // a counter far past 2^32 wraps as it should
    host::clock::setScale(1);
}

TEST(HostClock, SleepObserverCountsPausesAndSkipsTheWaits) {
    std::vector<ULONG> pauses;
    host::clock::setSleepObserver([&](ULONG ms) {
        pauses.push_back(ms);
        // False tells DosSleep to skip the real wait. A hundred real sleeps of 30 ms would take 3
        // s and break the 2 s limit below.
        return false;
    });
    ULONG start = host::clock::now();
    auto realStart = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 100; ++pass)
        ASSERT_EQ(DosSleep(30), NO_ERROR);
    auto realTaken = std::chrono::steady_clock::now() - realStart;
    // The observer refers to the local vector, so it must be removed before that goes out of
    // scope.
    host::clock::setSleepObserver({});

    EXPECT_EQ(pauses, std::vector<ULONG>(100, 30));
    EXPECT_GE(host::clock::now() - start, 3000u);  // skipped sleeps still move host time
    EXPECT_LT(realTaken, std::chrono::seconds(2));
}

TEST(HostClock, ObserverThatAllowsTheWaitSleepsForReal) {
    int calls = 0;
    host::clock::setSleepObserver([&](ULONG) {
        ++calls;
        return true;
    });
    auto realStart = std::chrono::steady_clock::now();
    ASSERT_EQ(DosSleep(20), NO_ERROR);
    EXPECT_GE(std::chrono::steady_clock::now() - realStart, std::chrono::milliseconds(20));
    EXPECT_EQ(calls, 1);
    host::clock::setSleepObserver({});
}

TEST(HostClock, MillisecondCounterThroughQuerySysInfo) {
    // Puts the counter at 5000 or more however soon after the start this runs.
    host::clock::advance(5000);
    ULONG ms = 0;
    ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms), NO_ERROR);
    EXPECT_GE(ms, 5000u);
    EXPECT_LE(ms, host::clock::now());

    // Two bytes cannot hold one ULONG value; the calls after it fail on a null buffer, a first
    // index above the last, and an index that is not answered.
    EXPECT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, 2), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosQuerySysInfo(QSV_MS_COUNT + 1, QSV_MS_COUNT, &ms, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosQuerySysInfo(1, 1, &ms, 4), ERROR_INVALID_PARAMETER);
}
