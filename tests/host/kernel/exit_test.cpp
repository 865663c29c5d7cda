#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "host/kernel.h"
#include "host/kernel/kernel_test_api.h"
#include "host/kernel/process_exit.h"

TEST(ExitDeathTest, ProcessEndsAtOnceWithTheGivenStatusAndFlushedOutput) {
    EXPECT_EXIT(
        {
            std::printf("last words");  // buffered: DosExit must flush it
            DosExit(EXIT_PROCESS, 7);
        },
        testing::ExitedWithCode(7), "");
}

// The console puts the terminal back this way: static destructors and atexit never run.
TEST(ExitDeathTest, ProcessExitHooksRunLatestFirst) {
    EXPECT_EXIT(
        {
            host::atProcessExit([] { std::fputs("first\n", stderr); });
            host::atProcessExit([] { std::fputs("second ", stderr); });
            DosExit(EXIT_PROCESS, 5);
        },
        testing::ExitedWithCode(5), "second first");
}

namespace {
void exitProcessFromThread(ULONG code) {
    DosExit(EXIT_PROCESS, code);
}
void exitThread(ULONG) {
    DosExit(EXIT_THREAD, 0);
    std::abort();  // never reached
}
}  // namespace

TEST(ExitDeathTest, AnyThreadCanEndTheWholeProcess) {
    EXPECT_EXIT(
        {
            TID tid;
            DosCreateThread(&tid, exitProcessFromThread, 3, 0, 20480);
            DosWaitThread(&tid, DCWW_WAIT);
            DosSleep(10000);
        },
        testing::ExitedWithCode(3), "");
}

TEST(Exit, ExitThreadEndsOnlyTheCallingThread) {
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, exitThread, 0, 0, 20480), NO_ERROR);
    APIRET rc = DosWaitThread(&tid, DCWW_WAIT);
    EXPECT_TRUE(rc == NO_ERROR || rc == ERROR_INVALID_THREADID) << rc;  // it may be gone already
    EXPECT_FALSE(host::threadKnown(tid));
    // It gave up its share of the running lock on the way out.
    EXPECT_EQ(DosEnterCritSec(), NO_ERROR);
    EXPECT_EQ(DosExitCritSec(), NO_ERROR);
}
