// The input thread's life on the device object: started at time-critical priority, ended by
// a chord and then joined, killed while still running; and windows handed over while posts
// are under way.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "host/kernel.h"
#include "host/kernel/clock_test_api.h"
#include "host/kernel/kernel_test_api.h"
#include "host/sim/mouse_driver.h"
#include "startup/settings/server_settings.h"
#include "tests/support/input_fixture.h"
#include "tests/support/message_catcher.h"
#include "toolkit/thread_resources.h"

using host::sim::MouseReport;
using input_test::InputTest;
using testing_support::MessageCatcher;

namespace {

// Waits for the input thread, with a watchdog of ten seconds.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 10000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

class InputThreadTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        // The loop's pauses pass at once.
        host::clock::setSleepObserver([](ULONG) { return false; });
    }
    void TearDown() override {
        host::clock::setSleepObserver(nullptr);
        InputTest::TearDown();
    }
};

TEST_F(InputThreadTest, AChordEndsTheThreadWhichIsThenJoined) {
    testing::internal::CaptureStdout();
    auto device = makeDevice();
    testing::internal::GetCapturedStdout();
    SecondMouse = device.get();
    MessageCatcher action;
    sim->device->queue(MouseReport{.buttons = 3});
    device->StartInput(SecondPointer::DriverInputThread);
    device->SetWindows(&action, nullptr);
    ASSERT_NE(device->inputThread, 0u);
    ASSERT_TRUE(waitFor([&] { return device->ended == 1; }));
    EXPECT_FALSE(device->InputRunning());
    device->SetWindows(nullptr, nullptr);
    device->StopInput();
    EXPECT_EQ(device->inputThread, 0u);
    device->StopInput();  // nothing left to stop
}

TEST_F(InputThreadTest, AStillRunningThreadIsKilled) {
    testing::internal::CaptureStdout();
    auto device = makeDevice();
    testing::internal::GetCapturedStdout();
    SecondMouse = device.get();
    device->StartInput(SecondPointer::DriverInputThread);
    ASSERT_TRUE(waitFor([&] { return sim->device->reads() > 150; }));  // idling at 500 ms
    EXPECT_TRUE(device->InputRunning());
    auto priority = host::requestedPriority(device->inputThread);
    ASSERT_TRUE(priority.has_value());
    EXPECT_EQ(priority->priorityClass, PRTYC_TIMECRITICAL);
    EXPECT_EQ(priority->delta, 0);
    device->StopInput();
    EXPECT_EQ(device->inputThread, 0u);
    EXPECT_EQ(device->ended, 0u);  // killed, not ended
}

TEST_F(InputThreadTest, EndInputWithoutAnActionWindowPostsToItsOwnQueue) {
    testing::internal::CaptureStdout();
    auto device = makeDevice();
    testing::internal::GetCapturedStdout();
    HMTX guardBefore = LiteWindowResources::guard();  // 0 unless this thread has resources
    std::thread input([&] { device->EndInput(); });
    input.join();
    EXPECT_EQ(device->ended, 1u);
    // The input thread gave back the resources that post made for it.
    EXPECT_EQ(LiteWindowResources::guard(), guardBefore);
}

// The server thread's side of a cycle, repeated while the input thread posts motion as
// fast as it can: no post may reach a window after SetWindows has cleared it, or the
// toolkit's fatal report ends the test.
TEST_F(InputThreadTest, WindowsHandedOverWhilePostingNeverReceiveAPostAfterwards) {
    testing::internal::CaptureStdout();
    auto device = makeDevice();
    testing::internal::GetCapturedStdout();
    std::atomic<bool> stop{false};
    std::thread input([&] {
        device->dx = 1;
        while (!stop) {
            device->state = EVENT_MOTION;
            device->Perform();
        }
        LiteWindowResources::threadTerm();
    });
    for (int cycle = 0; cycle < 300; ++cycle) {
        auto window = std::make_unique<MessageCatcher>();
        device->SetWindows(window.get(), nullptr);
        std::this_thread::yield();
        device->SetWindows(nullptr, nullptr);
        window->take();
        window.reset();  // destroyed right after the hand-back, as the server does
    }
    stop = true;
    input.join();
}

}  // namespace
