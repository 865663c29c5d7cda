/*
 * Reads keys from a simulated queue and from real standard input at its end; in both, an empty
 * source answers -1 instead of blocking.
 */
#include "host/console.h"

#include <gtest/gtest.h>

#include "host/host_config.h"
#include "host/sim/console.h"

TEST(Console, SimulatedKeysArriveInOrderWithoutWaiting) {
    host::setHostConfig({});
    EXPECT_FALSE(host::consoleKeyWaiting());
    EXPECT_EQ(host::consoleReadKey(), -1);
    host::sim::queueConsoleKeys(std::string("a\x1b\xff", 3));
    EXPECT_TRUE(host::consoleKeyWaiting());
    EXPECT_EQ(host::consoleReadKey(), 'a');
    EXPECT_EQ(host::consoleReadKey(), 27);
    // The byte comes back unsigned, as 255; sign extension would make it -1, the empty answer.
    EXPECT_EQ(host::consoleReadKey(), 0xFF);
    EXPECT_FALSE(host::consoleKeyWaiting());
}

TEST(Console, RealStandardInputThatEndsReportsNoKeys) {
    host::HostConfig real;
    real.simulated = false;
    host::setHostConfig(real);
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    EXPECT_EQ(host::consoleReadKey(), -1);
    EXPECT_FALSE(host::consoleKeyWaiting());
}
