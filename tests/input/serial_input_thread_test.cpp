// The serial source on its input thread: the device object attaches the mouse when it is
// built, the thread runs the serial loop, and a chord ends the cycle with WM_QUIT to the
// action window.
#include <chrono>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/devices/serial_ports.h"
#include "host/host_config.h"
#include "host/kernel/clock_test_api.h"
#include "host/sim/serial_mouse.h"
#include "tests/support/input_fixture.h"
#include "tests/support/message_catcher.h"

using testing_support::MessageCatcher;

namespace {

// Runs the serial input loop on its own thread against a simulated port with a mouse on COM1.
// Packets are queued before the device is built, so they are waiting when the thread starts. The
// test then waits for the device to report the end of its cycle, detaches the windows, stops the
// thread and only then reads what the action window caught.
class SerialInputThreadTest : public input_test::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        host::sim::resetSerialPorts();
        host::installSerialPorts();
        host::sim::setSerialWaitsAdvanceClock(true);
        host::clock::setSleepObserver([](ULONG) { return false; });
        host::sim::setSerialPortCount(1);
        host::sim::connectSerialMouse(1);
        setSource(6);
    }
    void TearDown() override {
        host::clock::setSleepObserver(nullptr);
        InputTest::TearDown();
    }
};

// Polls about once a millisecond, giving up after 10000 tries. The last call decides, so a
// condition met during the final sleep still counts.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 10000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

}  // namespace

TEST_F(SerialInputThreadTest, ChordEndsTheCycle) {
    // The vertical count changes sign on the way: -2 here is expected as 2 in the motion message.
    host::sim::queueSerialPacket(1, false, false, 3, -2);
    host::sim::queueSerialPacket(1, true, true, 0, 0);
    testing::internal::CaptureStdout();
    auto device = makeDevice();
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::StartsWith("Ambidex: Successfully Attached to COM1\n"));
    ASSERT_TRUE(device->Ok());
    SecondMouse = device.get();
    MessageCatcher action;
    device->SetWindows(&action, nullptr);
    device->StartInput(SerialMouse::SerialInputThread);
    ASSERT_TRUE(waitFor([&] { return device->ended == 1; }));
    // The catcher is declared after the device and so destroyed before it; detaching first leaves
    // the device no pointer to a dead window.
    device->SetWindows(nullptr, nullptr);
    device->StopInput();
    auto seen = action.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], MessageCatcher::motion(3, 2, device->cursorX, device->cursorY));
    EXPECT_TRUE(action.quitSeen());
}

TEST_F(SerialInputThreadTest, NoMouseMeansTheDeviceIsNotOk) {
    host::sim::disconnectSerialMouse(1);
    testing::internal::CaptureStdout();
    auto device = makeDevice();
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::StartsWith("Ambidex: Unable to detect mouse on COM1 thru COM1\n"));
    EXPECT_FALSE(device->Ok());
}
