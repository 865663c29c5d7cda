// The stick's tuning values come from the stored tables at the speed level, Touch and Pace.
#include <gtest/gtest.h>

#include "host/sim/desktop.h"
#include "startup/settings/server_settings.h"
#include "tests/support/input_fixture.h"
#include "tests/support/sequence.h"

using input_test::InputTest;
using testing_support::sameSequence;

namespace {

using StickTablesTest = InputTest;

// A Speed of -1 makes the screen width choose the level, and the level, Touch and Pace then pick
// the values sent to the stick. The first test checks the choice, the second reads the resulting
// commands back from the log.
TEST_F(StickTablesTest, SpeedLevelFollowsTheScreenWidthWhenSpeedIsMinusOne) {
    // Widths on both sides of a limit are listed: 900 gives level 1 and 901 gives 2, 1280 gives 3
    // and 1281 gives 4. A Speed of 0 is a level of its own and does not fall back to the width.
    const struct {
        LONG speed, width, level;
    } cases[] = {{-1, 1024, 2}, {-1, 1600, 4}, {-1, 1280, 3}, {-1, 1281, 4}, {-1, 1101, 3},
                 {-1, 900, 1},  {-1, 901, 2},  {3, 1600, 3},  {0, 1600, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        host::sim::setScreenSize(c.width, 768);
        Settings.Speed = c.speed;
        EXPECT_EQ(Settings.stickSpeedLevel(), c.level);
    }
}

TEST_F(StickTablesTest, TuningValuesAreLookedUpInTheStoredTables) {
    Settings.loadStickTables();  // the first run stores the default tables
    host::sim::setScreenSize(1024, 768);
    sim->stick->setMemory(0x21, 0x08);
    sim->stick->setMemory(0x2C, 0x01);
    setSource(4);
    Settings.Speed = -1;  // level 2 on this screen
    Settings.Touch = 2;
    Settings.Pace = 3;
    Settings.PtsOn = 1;
    Settings.PtsPR = 1;
    testing::internal::CaptureStdout();
    auto device = makeDevice();
    testing::internal::GetCapturedStdout();
    auto commands = stickCommands();
    ASSERT_GT(commands.size(), 6u);
    // The first six commands are left out of the comparison; the tuning values follow them.
    EXPECT_TRUE(sameSequence(std::vector<std::string>(commands.begin() + 6, commands.end()),
                             {"E2 81 60 4F", "E2 81 4A A0", "E2 81 41 1F", "E2 81 42 00",
                              "E2 81 43 00", "E2 81 5C 0A", "E2 81 5A 0A", "E2 81 5E 32",
                              "E2 81 59 0E", "E2 81 5D 7D", "E2 81 46 40", "E2 81 58 FE"}));

    // An index past a table's end sends 0.
    Settings.Touch = 40;
    // Without this, index 7 would still find the command from the first configuration, where 4A
    // was sent with A0.
    clearLog();
    device->ConfigureStick(1);
    commands = stickCommands();
    ASSERT_GT(commands.size(), 7u);
    EXPECT_EQ(commands[7], "E2 81 4A 00");
}

}  // namespace
