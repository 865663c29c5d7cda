// The second device on real device nodes: uinput devices in the guest, udev naming them, the
// kernel's evdev buffers and permissions. Run as root in the guest (scripts/test-vm.sh).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/evdev/device_list.h"
#include "host/evdev/input_device_source.h"
#include "host/evdev/record_reader.h"
#include "host/stick/sysfs_stick.h"
#include "tests/guest/guest_system.h"
#include "tests/guest/virtual_device.h"

using guest::DeviceDescription;
using guest::eventually;
using guest::VirtualDevice;
using host::evdev::InputDeviceSource;
using Clock = std::chrono::steady_clock;

namespace {

// udev makes by-id links only for devices with a bus parent (USB, Bluetooth); a uinput
// device has none, so the tests name theirs as udev names a USB one.
const char* BY_ID_RULE = R"(ACTION=="remove", GOTO="guest_byid_end"
SUBSYSTEM!="input", GOTO="guest_byid_end"
KERNEL!="event*", GOTO="guest_byid_end"
DEVPATH!="/devices/virtual/input/*", GOTO="guest_byid_end"
ENV{ID_INPUT_MOUSE}=="1", OPTIONS+="string_escape=replace", SYMLINK+="input/by-id/virtual-$attr{device/name}-event-mouse"
LABEL="guest_byid_end"
)";

std::string byId(const std::string& name) {
    std::string escaped = name;
    for (char& c : escaped)
        if (c == ' ')
            c = '_';
    return "/dev/input/by-id/virtual-" + escaped + "-event-mouse";
}

host::SecondDeviceState takeUntil(InputDeviceSource& source,
                                  const std::function<bool(const host::SecondDeviceState&)>& want) {
    host::SecondDeviceState s;
    eventually([&] {
        s = source.take();
        return want(s);
    });
    return s;
}

bool moves(const host::SecondDeviceState& s) {
    return s.dx != 0 || s.dy != 0;
}

// One byte from a pipe, waiting at most 20 s: a side that gave up never hangs the other.
bool readByte(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c;
    return poll(&p, 1, 20000) == 1 && read(fd, &c, 1) == 1;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(GuestDeviceChoice, ADeviceIsTakenByItsByIdLinkAndByItsName) {
    guest::UdevRule rule("61-guest-byid.rules", BY_ID_RULE);
    VirtualDevice ball({"Guest Left Ball"});
    ASSERT_TRUE(ball.ok());
    guest::udevSettle();
    const std::string link = byId("Guest Left Ball");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(link); })) << link;

    // The candidate list shows the link, so the choice a user stores survives renumbering.
    bool listed = false;
    for (const auto& d : host::evdev::listCandidates({}))
        if (d.node == ball.node()) {
            listed = true;
            EXPECT_EQ(d.byId, link);
            EXPECT_TRUE(d.pointing);
        }
    EXPECT_TRUE(listed);

    testing::internal::CaptureStderr();
    for (std::string choice : {link, std::string("name:guest left ball")}) {
        InputDeviceSource source(choice, {});
        ASSERT_TRUE(source.connected()) << choice;
        ball.move(4, -2);
        host::SecondDeviceState s = takeUntil(source, moves);
        EXPECT_EQ(s.dx, 4) << choice;
        EXPECT_EQ(s.dy, -2) << choice;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("the second device is " + link + " (Guest Left Ball)"), std::string::npos)
        << err;
}

TEST(GuestDeviceHotplug, UnplugAndReplugAreTakenUpWithin200ms) {
    guest::UdevRule rule("61-guest-byid.rules", BY_ID_RULE);
    auto ball = std::make_unique<VirtualDevice>(DeviceDescription{"Guest Hotplug Ball"});
    guest::udevSettle();
    const std::string link = byId("Guest Hotplug Ball");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(link); }));
    testing::internal::CaptureStderr();
    InputDeviceSource source(link, {});
    ASSERT_TRUE(source.connected());
    ball->write(EV_KEY, BTN_LEFT, 1);
    ball->report();
    EXPECT_EQ(takeUntil(source, [](auto& s) { return s.buttons != 0; }).buttons, 0x01);
    // Resting: the status reads have armed their pause, as the polling loop's do.
    EXPECT_EQ(source.take().buttons, 0x01);

    // Each time runs from the moment the kernel has made the change: the device gone, or
    // there (its by-id link is then udev's to make, as for a real device).
    ball.reset();
    auto start = Clock::now();
    // The status reads go on, as the polling loop's do (the kernel's release of the held
    // button comes first and ends their pause).
    ASSERT_TRUE(eventually(
        [&] {
            source.take();
            return !source.connected();
        },
        std::chrono::seconds(2)));
    const double unplugMs = msSince(start);
    EXPECT_EQ(source.take().buttons, 0x00);  // a button held when it went is up

    ball = std::make_unique<VirtualDevice>(DeviceDescription{"Guest Hotplug Ball"});
    start = Clock::now();
    ASSERT_TRUE(eventually([&] { return source.connected(); }, std::chrono::seconds(2)));
    const double replugMs = msSince(start);
    ball->move(9, 0);
    EXPECT_EQ(takeUntil(source, moves).dx, 9);
    std::string err = testing::internal::GetCapturedStderr();
    std::printf("unplug seen after %.1f ms, replug taken after %.1f ms\n", unplugMs, replugMs);
    RecordProperty("unplug_ms", std::to_string(unplugMs));
    RecordProperty("replug_ms", std::to_string(replugMs));
    EXPECT_LT(unplugMs, 200);
    EXPECT_LT(replugMs, 200);
    EXPECT_EQ(source.opens(), 2u);
    EXPECT_NE(err.find("was unplugged"), std::string::npos) << err;
}

// evdev keeps a bounded buffer per reader: a burst written faster than it is read overflows
// it, and the reader gets SYN_DROPPED. What the gap held is lost, but the buttons come back
// as the device holds them now and the reports after it are read whole.
TEST(GuestDeviceBurst, AnUnpacedBurstOverflowsAndTheReaderRecoversTheButtons) {
    VirtualDevice ball({"Guest Burst Ball"});
    ASSERT_TRUE(ball.ok());
    guest::udevSettle();
    std::string error;
    int fd = open(ball.node().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    host::evdev::RecordReader reader = host::evdev::RecordReader::open(fd, true, error);
    ASSERT_TRUE(reader.isOpen()) << error;
    host::evdev::RecordDecoder decoder;
    reader.attach(decoder);

    for (int i = 0; i < 3000; ++i)
        ball.move(1, 0);
    ball.write(EV_KEY, BTN_RIGHT, 1);  // pressed inside the burst, still held after it
    ball.report();
    for (int i = 0; i < 3000; ++i)
        ball.move(1, 0);
    usleep(50 * 1000);
    ASSERT_EQ(reader.readAvailable(decoder), host::evdev::ReadResult::More);
    EXPECT_GT(decoder.dropsSeen(), 0u) << "the burst did not overflow the reader's buffer";
    host::SecondDeviceState s{};
    BYTE buttons = 0;
    for (int i = 0; i < 10 && decoder.pending(); ++i) {
        s = decoder.take();
        buttons = s.buttons;
    }
    EXPECT_EQ(buttons, 0x02);

    ball.move(5, 3);  // after the gap, paced: whole again
    usleep(20 * 1000);
    reader.readAvailable(decoder);
    s = decoder.take();
    EXPECT_EQ(s.dx, 5);
    EXPECT_EQ(s.dy, 3);
    EXPECT_EQ(s.buttons, 0x02);
}

// A node the user may not read: the message names the fix; a group rule applied by udev
// then gives access and the running source takes the device without a restart.
TEST(GuestDevicePermission, AnUnreadableDeviceNamesTheFixAndIsTakenOnceAGroupRuleGivesAccess) {
    const unsigned gid = guest::ensureGroup("guestball");
    const unsigned uid = guest::ensureUser("guestuser");
    ASSERT_NE(uid, 0u);
    VirtualDevice ball({"Guest Locked Ball"});
    ASSERT_TRUE(ball.ok());
    guest::udevSettle();
    const std::string node = ball.node();
    const std::string sys = ball.sysName();

    int fromChild[2], toChild[2];
    ASSERT_EQ(pipe(fromChild), 0);
    ASSERT_EQ(pipe(toChild), 0);
    std::string err;
    std::thread giveAccess([&] {
        ASSERT_TRUE(readByte(fromChild[0]));  // the child has said it cannot read it
        {
            guest::UdevRule rule("70-guest-access.rules",
                                 "SUBSYSTEM==\"input\", KERNEL==\"event*\", ATTRS{name}==\"Guest "
                                 "Locked Ball\", GROUP=\"guestball\", MODE=\"0660\"\n");
            guest::udevRetrigger(sys);
            ASSERT_EQ(write(toChild[1], "g", 1), 1);
            ASSERT_TRUE(readByte(fromChild[0]));  // taken, or given up
        }
        ball.move(6, 0);
        ASSERT_EQ(write(toChild[1], "m", 1), 1);
    });
    int rc = guest::runAs(
        uid, {gid},
        [&] {
            InputDeviceSource source(node, {});
            if (source.connected())
                return 2;  // readable before the rule: the test proves nothing
            if (write(fromChild[1], "n", 1) != 1 || !readByte(toChild[0]))
                return 3;
            bool taken = eventually([&] { return source.connected(); });
            if (write(fromChild[1], "t", 1) != 1 || !taken)
                return 4;
            if (!readByte(toChild[0]))
                return 3;
            return takeUntil(source, moves).dx == 6 ? 0 : 5;
        },
        &err);
    giveAccess.join();
    for (int fd : {fromChild[0], fromChild[1], toChild[0], toChild[1]})
        close(fd);
    EXPECT_EQ(rc, 0) << err;
    EXPECT_NE(err.find("no permission to read the second device " + node +
                       ": add yourself to the group input"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("the second device is back: " + node), std::string::npos) << err;
}

TEST(GuestDeviceWheel, WheelAndHighResolutionWheelBecomeScrollCommands) {
    // 1 up, 2 down, 3 left, 4 right; a high-resolution wheel counts 120 a detent.
    VirtualDevice plain({"Guest Plain Wheel", {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL}});
    VirtualDevice fine(
        {"Guest Fine Wheel",
         {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES}});
    ASSERT_TRUE(plain.ok() && fine.ok());
    guest::udevSettle();
    InputDeviceSource plainSource(plain.node(), {});
    InputDeviceSource fineSource(fine.node(), {});
    ASSERT_TRUE(plainSource.connected() && fineSource.connected());
    auto scrolls = [](InputDeviceSource& source) {
        std::string seen;
        auto quietSince = Clock::now();
        eventually([&] {
            BYTE s = source.take().scroll;
            if (s)
                seen += char('0' + s), quietSince = Clock::now();
            return Clock::now() - quietSince > std::chrono::milliseconds(100);
        });
        return seen;
    };

    plain.write(EV_REL, REL_WHEEL, 1);
    plain.report();
    plain.write(EV_REL, REL_WHEEL, -2);
    plain.report();
    plain.write(EV_REL, REL_HWHEEL, -1);
    plain.report();
    EXPECT_EQ(scrolls(plainSource), "1223");

    // Each detent comes on both axes: counted once. Half detents add up.
    fine.write(EV_REL, REL_WHEEL, -1);
    fine.write(EV_REL, REL_WHEEL_HI_RES, -120);
    fine.report();
    fine.write(EV_REL, REL_WHEEL_HI_RES, 60);
    fine.report();
    fine.write(EV_REL, REL_WHEEL_HI_RES, 60);
    fine.write(EV_REL, REL_WHEEL, 1);
    fine.report();
    fine.write(EV_REL, REL_HWHEEL_HI_RES, 120);
    fine.write(EV_REL, REL_HWHEEL, 1);
    fine.report();
    EXPECT_EQ(scrolls(fineSource), "214");
}

// A uinput device can carry the pointing-stick property and motion, but has no serio parent:
// it is listed and read as a stick, and the tuning finds no stick to tune.
TEST(GuestDeviceStick, AStickIsListedAndReadButHasNoTuningAttributes) {
    VirtualDevice stick({"Guest Pointing Stick",
                         {REL_X, REL_Y},
                         {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE},
                         {INPUT_PROP_POINTING_STICK}});
    ASSERT_TRUE(stick.ok());
    guest::udevSettle();
    bool listed = false;
    for (const auto& d : host::evdev::listCandidates({}))
        if (d.node == stick.node()) {
            listed = true;
            EXPECT_TRUE(d.stick);
        }
    EXPECT_TRUE(listed);
    InputDeviceSource source("name:Guest Pointing Stick", {});
    ASSERT_TRUE(source.connected());
    stick.move(-3, 7);
    host::SecondDeviceState s = takeUntil(source, moves);
    EXPECT_EQ(s.dx, -3);
    EXPECT_EQ(s.dy, 7);
    EXPECT_EQ(host::SysfsStick::find("/sys"), nullptr);
}

}  // namespace
