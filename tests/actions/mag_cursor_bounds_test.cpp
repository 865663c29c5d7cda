// The lens's cursor bounds: the virtual cursor is the lens's lower-left corner, and the lens
// may leave the screen on every side until one column or row of it remains.
#include <gtest/gtest.h>

#include "input/second_pointer.h"
#include "tests/actions/mag_fixture.h"

namespace {

using magfix::MagTest;

TEST_F(MagTest, CursorMinimumFollowsTheLensSide) {
    const char* const argv[] = {"ambidex", nullptr};
    SecondPointer device(argv);
    SecondMouse = &device;
    start(0);
    EXPECT_EQ(device.minX, -99);
    EXPECT_EQ(device.minY, -99);
    EXPECT_EQ(device.maxX, magfix::kScreenWidth - 1);  // left as the device set them
    EXPECT_EQ(device.maxY, magfix::kScreenHeight - 1);

    command(CMD_BUTTON2_CLICK);
    EXPECT_EQ(device.minX, -199);
    EXPECT_EQ(device.minY, -199);
    command(CMD_BUTTON2_CLICK);
    EXPECT_EQ(device.minX, -99);
    EXPECT_EQ(device.minY, -99);
    EXPECT_EQ(device.maxX, magfix::kScreenWidth - 1);
    mag.reset();
    SecondMouse = nullptr;
}

}  // namespace
