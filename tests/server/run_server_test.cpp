// The server thread's body on its own: the refusal of a second server and a server stopped
// before it got going.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "input/second_pointer.h"
#include "server/run_server.h"
#include "startup/settings/server_settings.h"
#include "startup/settings/shared_instance_data.h"
#include "tests/support/input_fixture.h"

namespace {

class RunServerTest : public input_test::InputTest {};

TEST_F(RunServerTest, ASecondServerIsRefusedAtOnceWithoutABanner) {
    sharedWord(sharedInstanceData().serverStartCount).store(1);
    testing::internal::CaptureStdout();
    char program[] = "ambidex";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(runServer(1, argv), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(mouseFunctions().empty()) << "no device object was made";
    EXPECT_EQ(sharedWord(sharedInstanceData().serverStartCount).load(), 2u);
}

TEST_F(RunServerTest, AStopBeforeTheFirstCycleStillSetsTheStickUpAndRestoresItOnce) {
    setSource(2);
    sharedWord(sharedInstanceData().serverStartCount).store(0);
    Settings.stopRequested = 1;
    testing::internal::CaptureStdout();
    char program[] = "ambidex";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(runServer(1, argv), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("two-handed mouse driver server"), std::string::npos);
    // The identification request opens every ConfigureStick: once to set up, once to restore.
    EXPECT_EQ(mouseRequests(107).size(), 2u);
    EXPECT_EQ(mouseRequests(120).size(), 1u) << "one device object";
    EXPECT_EQ(SecondMouse, nullptr);
    Settings.stopRequested = 0;
}

}  // namespace
