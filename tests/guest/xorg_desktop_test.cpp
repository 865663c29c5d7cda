// The desktop's side of a real device: Xorg with libinput hot-plugs uinput devices through
// udev; a grabbed second device's motion must not reach it, and a wheel reaches the client
// under the pointer.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "host/evdev/input_device_source.h"
#include "tests/guest/guest_system.h"
#include "tests/guest/latency.h"
#include "tests/guest/virtual_device.h"
#include "tests/guest/xorg_server.h"

using guest::DeviceSpec;
using guest::VirtualDevice;
using Clock = std::chrono::steady_clock;

namespace {

TEST(GuestXorg, AGrabbedSecondDeviceDoesNotMoveTheDesktopsPointer) {
    guest::XorgServer x;
    ASSERT_TRUE(x.ok()) << x.log();
    std::printf("Xorg up after %.2f s\n", x.startSeconds());
    VirtualDevice mouse({"Guest Second Mouse"});
    ASSERT_TRUE(mouse.ok());
    ASSERT_TRUE(x.waitForDevice("Guest Second Mouse")) << x.log();
    XWarpPointer(x.display(), None, DefaultRootWindow(x.display()), 0, 0, 0, 0, 500, 400);
    XSync(x.display(), False);

    // Not grabbed, X moves the pointer with it: the check below can fail.
    int x0, y0, x1, y1;
    x.pointer(x0, y0);
    for (int i = 0; i < 10; ++i)
        mouse.move(10, 0), std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(guest::eventually([&] {
        x.pointer(x1, y1);
        return x1 > x0;
    })) << "the desktop never moved its pointer with the device";

    host::evdev::InputDeviceSource source(mouse.node(), {});
    ASSERT_TRUE(source.connected());
    x.pointer(x0, y0);
    long seen = 0;
    for (int i = 0; i < 10; ++i)
        mouse.move(10, 0), std::this_thread::sleep_for(std::chrono::milliseconds(5));
    guest::eventually([&] {
        seen += source.take().dx;
        return seen >= 100;
    });
    EXPECT_EQ(seen, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XSync(x.display(), False);
    x.pointer(x1, y1);
    EXPECT_EQ(x1, x0);
    EXPECT_EQ(y1, y0);
}

// A wheel mouse's report reaches the X client under the pointer as a wheel button; the time
// from the report to the client's event is the floor under every scroll that goes through
// the kernel.
TEST(GuestXorg, AUinputWheelScrollsTheClientUnderThePointer) {
    guest::XorgServer x;
    ASSERT_TRUE(x.ok()) << x.log();
    VirtualDevice wheel(
        {"Guest Wheel Mouse",
         {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES}});
    ASSERT_TRUE(x.waitForDevice("Guest Wheel Mouse")) << x.log();
    guest::WheelWindow window(x.display());

    struct Case {
        unsigned code;
        int value;
        int button;
    } cases[] = {{REL_WHEEL, 1, 4}, {REL_WHEEL, -1, 5}, {REL_HWHEEL, -1, 6}, {REL_HWHEEL, 1, 7}};
    for (const Case& c : cases) {
        wheel.write(EV_REL, c.code, c.value);
        wheel.write(EV_REL, c.code == REL_WHEEL ? REL_WHEEL_HI_RES : REL_HWHEEL_HI_RES,
                    120 * c.value);
        wheel.report();
        EXPECT_EQ(window.nextWheelButton(), c.button) << c.code << " " << c.value;
    }

    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        auto start = Clock::now();
        wheel.write(EV_REL, REL_WHEEL, i % 2 ? 1 : -1);
        wheel.write(EV_REL, REL_WHEEL_HI_RES, i % 2 ? 120 : -120);
        wheel.report();
        if (window.nextWheelButton() == 0)
            break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    EXPECT_EQ(ms.size(), 200u);
    guest::printLatency("uinput report to the X client's wheel event", ms);
}

}  // namespace
