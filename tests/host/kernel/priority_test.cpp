/*
 * Checks that DosSetPriority records what a thread asked for, as class, delta and resulting level,
 * and turns it into a Linux nice value. requestedPriority reads the record back, and getpriority
 * shows the value the system really uses. Refused arguments must leave no record.
 */
#include <sys/resource.h>

#include <atomic>

#include <gtest/gtest.h>

#include "host/event_log.h"
#include "host/kernel.h"
#include "host/kernel/kernel_test_api.h"

namespace {
std::atomic<bool> release{false};
// Keeps a second thread alive, so that its id stays valid while its priority is changed from
// outside.
void parked(ULONG) {
    while (!release)
        DosSleep(1);
}
}  // namespace

TEST(Priority, RequestsAreReadBackInTheOrderTheServerMakesThem) {
    TID input = 0;
    ASSERT_EQ(DosCreateThread(&input, parked, 0, 0, 20480), NO_ERROR);
    struct Step {
        ULONG priorityClass;
        LONG delta;
        TID tid;  // 0: the caller
        ULONG wantClass;
        LONG wantLevel;
    };
    // The level carries over only with PRTYC_NOCHANGE: 10 and then -4 gives 6. Naming a class
    // starts again from 0 plus the delta, so the last step returns to 0.
    const Step steps[] = {
        {PRTYC_TIMECRITICAL, 0, input, PRTYC_TIMECRITICAL, 0},  // the input thread
        {PRTYC_TIMECRITICAL, -1, 0, PRTYC_TIMECRITICAL, -1},    // scroll function
        {PRTYC_REGULAR, 0, 0, PRTYC_REGULAR, 0},                // after the cycle
        {PRTYC_REGULAR, 10, 0, PRTYC_REGULAR, 10},              // magnifier, mover
        {PRTYC_NOCHANGE, -4, 0, PRTYC_REGULAR, 6},              // moves within the class
        {PRTYC_REGULAR, 0, 0, PRTYC_REGULAR, 0},                // a class resets the level
    };
    for (const Step& step : steps) {
        ASSERT_EQ(DosSetPriority(PRTYS_THREAD, step.priorityClass, step.delta, step.tid), NO_ERROR);
        // Thread id 0 means the caller when setting, but the record is kept under the real id,
        // which is 1 for the main thread.
        auto asked = host::requestedPriority(step.tid == 0 ? 1 : step.tid);
        ASSERT_TRUE(asked.has_value());
        EXPECT_EQ(asked->priorityClass, step.wantClass);
        EXPECT_EQ(asked->delta, step.delta);
        EXPECT_EQ(asked->level, step.wantLevel);
    }
    auto inputAsked = host::requestedPriority(input);
    ASSERT_TRUE(inputAsked);
    auto mainAsked = host::requestedPriority(1);
    ASSERT_TRUE(mainAsked);
    // A lower nice value means a higher priority. Equality is allowed because Linux may refuse an
    // unprivileged process a lower value.
    EXPECT_LE(inputAsked->nice, mainAsked->nice);              // time-critical never below regular
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), mainAsked->nice);  // what Linux granted
    // Each accepted request logs one event, six in all.
    EXPECT_EQ(host::log::events("priority").size(), std::size(steps));
    release = true;
    DosWaitThread(&input, DCWW_WAIT);
}

TEST(Priority, BadArgumentsAreRefusedAndNothingIsRecorded) {
    EXPECT_EQ(DosSetPriority(PRTYS_PROCESS, PRTYC_REGULAR, 0, 0), ERROR_INVALID_SCOPE);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, 5, 0, 0), ERROR_INVALID_PCLASS);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 32, 0), ERROR_INVALID_PDELTA);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, -32, 0), ERROR_INVALID_PDELTA);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 99), ERROR_INVALID_THREADID);
    // Neither the refused calls for the caller nor the one for an unknown thread may leave a
    // record.
    EXPECT_FALSE(host::requestedPriority(1).has_value());
    EXPECT_FALSE(host::requestedPriority(99).has_value());
}

TEST(Priority, IdleTimeLowersTheThreadForReal) {
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, 0), NO_ERROR);
    auto asked = host::requestedPriority(1);
    ASSERT_TRUE(asked);
    EXPECT_FALSE(asked->refused);  // raising a nice value is always allowed
    // 19 is the weakest nice value Linux has. Without privilege it may not be possible to lower it
    // again, so the main thread can stay there for the rest of the process.
    EXPECT_EQ(asked->nice, 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 19);
}
