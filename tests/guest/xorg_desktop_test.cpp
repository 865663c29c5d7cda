// The desktop's side of a real device: Xorg with libinput hot-plugs uinput devices through
// udev, and a grabbed second device's motion must not reach it.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "host/evdev/input_device_source.h"
#include "tests/guest/guest_system.h"
#include "tests/guest/virtual_device.h"
#include "tests/guest/xorg_server.h"

using guest::DeviceDescription;
using guest::VirtualDevice;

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

}  // namespace
