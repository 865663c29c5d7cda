// The second device as a source of status reads: unplugged and plugged in again, the pause
// after an empty read ended by input, the choice by name, the candidate list and the stored
// choice, all on a fake input folder whose event nodes are FIFOs of records.
#include "host/evdev/input_device_source.h"

#include <fcntl.h>
#include <grp.h>
#include <libevdev/libevdev-uinput.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "host/evdev/device_list.h"
#include "host/host_config.h"
#include "host/kernel.h"
#include "host/second_device.h"
#include "tests/host/evdev/fake_input_tree.h"
#include "tests/host/evdev/records.h"
#include "tests/support/temp_profile.h"

using evdev_testing::FakeInputTree;
using evdev_testing::Records;
using host::evdev::InputDeviceSource;
using Clock = std::chrono::steady_clock;

namespace {

bool eventually(const std::function<bool()>& done) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Takes status reads until one shows motion (or the time is up); the sum of what it saw.
host::SecondDeviceState takeUntilMotion(InputDeviceSource& source) {
    host::SecondDeviceState s;
    eventually([&] {
        s = source.take();
        return s.dx != 0 || s.dy != 0;
    });
    return s;
}

class InputDeviceSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.addDevice(3, "Left Hand Ball", evdev_testing::MOUSE_REL, evdev_testing::MOUSE_KEY, "0",
                       "usb-Left_Hand_Ball-event-mouse");
    }
    std::string path() const { return tree.input("by-id/usb-Left_Hand_Ball-event-mouse"); }
    int openWriter() const { return open(path().c_str(), O_WRONLY | O_CLOEXEC); }

    FakeInputTree tree;
};

TEST_F(InputDeviceSourceTest, UnpluggedItIsStillWithButtonsUpAndPluggedInAgainItIsReadAgain) {
    testing::internal::CaptureStderr();
    InputDeviceSource source(path(), tree.roots());
    EXPECT_TRUE(source.connected());
    int writer = openWriter();
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(Records().key(BTN_LEFT, 1).rel(REL_X, 3).rel(REL_Y, 4).report().writeTo(writer));
    host::SecondDeviceState held = takeUntilMotion(source);
    EXPECT_EQ(held.dx, 3);
    EXPECT_EQ(held.buttons, 0x01);

    // Unplugged while the button is held: the node goes, then the stream ends.
    ASSERT_TRUE(Records().move(50, 0).writeTo(writer));
    std::filesystem::remove(tree.input("event3"));
    close(writer);
    // The status reads go on, as the polling loop's do; one of them finds it gone.
    ASSERT_TRUE(eventually([&] {
        source.take();
        return !source.connected();
    }));
    host::SecondDeviceState gone = source.take();
    EXPECT_EQ(gone.dx, 0);
    EXPECT_EQ(gone.buttons, 0x00);

    mkfifo(tree.input("event3").c_str(), 0600);  // plugged in again under the same link
    ASSERT_TRUE(eventually([&] { return source.connected(); }));
    EXPECT_EQ(source.opens(), 2u);
    writer = openWriter();
    ASSERT_TRUE(Records().move(5, 0).writeTo(writer));
    EXPECT_EQ(takeUntilMotion(source).dx, 5);
    close(writer);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Ambidex: the second device " + path() + " was unplugged"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Ambidex: the second device is back: " + path()), std::string::npos) << err;
}

TEST_F(InputDeviceSourceTest, ADeviceMissingAtStartIsTakenWhenItArrives) {
    std::filesystem::remove(tree.input("event3"));
    testing::internal::CaptureStderr();
    InputDeviceSource source(path(), tree.roots());
    EXPECT_FALSE(source.connected());
    EXPECT_EQ(source.take().dx, 0);
    mkfifo(tree.input("event3").c_str(), 0600);
    ASSERT_TRUE(eventually([&] { return source.connected(); }));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is not plugged in"), std::string::npos) << err;
}

// A node the user may not read: the reason and its fix are said, and the device is taken as
// soon as its permissions change (a udev rule applied), without a restart.
TEST_F(InputDeviceSourceTest, NoPermissionNamesTheFixAndTheDeviceIsTakenOnceReadable) {
    namespace fs = std::filesystem;
    const std::string node = tree.input("event3");
    // Anyone may pass through the tree's folders, as through /dev/input.
    for (fs::path p = fs::path(node).parent_path(); p != fs::path(tree.dir.path()).parent_path();
         p = p.parent_path())
        fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    fs::permissions(node, fs::perms::none);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Root reads anything: the source runs as nobody, and a helper that keeps root's
            // rights plays the udev rule.
            pid_t rule = fork();
            if (rule == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                fs::permissions(node, fs::perms::all);
                std::_Exit(0);
            }
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                std::_Exit(3);
            InputDeviceSource source(path(), tree.roots());
            if (source.connected())
                std::_Exit(4);
            bool taken = eventually([&] { return source.connected(); });
            waitpid(rule, nullptr, 0);
            std::_Exit(taken ? 0 : 5);
        },
        ::testing::ExitedWithCode(0),
        "no permission to read the second device .*: add yourself to the group input .*udev "
        "rule(.|\n)*the second device is back");
}

TEST_F(InputDeviceSourceTest, AReadThatDrainsTheDeviceLetsTheNextPauseEndAtItsNextReport) {
    InputDeviceSource source(path(), tree.roots());
    int writer = openWriter();
    ASSERT_GE(writer, 0);
    auto pauseEndsAtAReport = [&] {
        std::thread mover([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Records().move(1, 0).writeTo(writer);
        });
        auto start = Clock::now();
        DosSleep(60000);
        bool early = Clock::now() - start < std::chrono::seconds(30);
        mover.join();
        return early;
    };
    EXPECT_EQ(source.take().dx, 0);  // nothing there
    EXPECT_TRUE(pauseEndsAtAReport());
    // A read that found motion and left nothing behind arms the next pause as well, so a
    // moving device is read as each report arrives.
    EXPECT_EQ(source.take().dx, 1);
    EXPECT_TRUE(pauseEndsAtAReport());

    // Only the pause right after a read is cut short: one without a read between runs out,
    // though the last report is still waiting.
    auto start = Clock::now();
    DosSleep(120);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(120));
    EXPECT_EQ(source.take().dx, 1);
    close(writer);
}

TEST(DeviceList, CandidatesArePointingDevicesAndSticksWithTheirLinksAndButtons) {
    FakeInputTree tree;
    tree.addDevice(2, "AT Keyboard", "0", evdev_testing::KEYBOARD_KEY, "0", "kbd-event");
    tree.addDevice(10, "TPPS/2 IBM TrackPoint", evdev_testing::STICK_REL, evdev_testing::STICK_KEY,
                   evdev_testing::STICK_PROPS, "", "platform-i8042-serio-1-event-mouse");
    tree.addDevice(4, "Left Hand Ball", evdev_testing::MOUSE_REL, evdev_testing::MOUSE_KEY, "0",
                   "usb-Ball-event-mouse", "pci-0000:00:14.0-usb-0:2:1.0-event-mouse");
    auto list = host::evdev::listCandidates(tree.roots());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Left Hand Ball");  // in event-number order
    EXPECT_EQ(list[0].byId, tree.input("by-id/usb-Ball-event-mouse"));
    EXPECT_EQ(list[0].byPath, tree.input("by-path/pci-0000:00:14.0-usb-0:2:1.0-event-mouse"));
    EXPECT_EQ(list[0].buttons, 5);
    EXPECT_TRUE(list[0].wheel);
    EXPECT_FALSE(list[0].stick);
    EXPECT_EQ(list[1].name, "TPPS/2 IBM TrackPoint");
    EXPECT_EQ(list[1].byId, "");
    EXPECT_EQ(list[1].buttons, 3);
    EXPECT_FALSE(list[1].wheel);
    EXPECT_TRUE(list[1].stick);
}

TEST(DeviceList, ANameChoosesTheOneDeviceItNames) {
    FakeInputTree tree;
    tree.addDevice(4, "Logitech USB Trackball", evdev_testing::MOUSE_REL, evdev_testing::MOUSE_KEY);
    tree.addDevice(5, "Logitech USB Receiver Mouse", evdev_testing::MOUSE_REL,
                   evdev_testing::MOUSE_KEY);
    tree.addDevice(6, "Logitech USB Receiver", "0", evdev_testing::KEYBOARD_KEY);
    struct Case {
        const char* choice;
        std::string node;  // empty: refused
    } cases[] = {
        {"name:logitech usb trackball", tree.input("event4")},
        {"name:Trackball", tree.input("event4")},
        {"name:Logitech USB Receiver", tree.input("event6")},  // the exact name wins
        {"name:Logitech", ""},                                 // three have it
        {"name:Nothing like it", ""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(host::evdev::resolveChoice(c.choice, tree.roots(), error), c.node) << c.choice;
        EXPECT_EQ(error.empty(), !c.node.empty()) << c.choice;
    }
}

TEST(SecondDeviceChoice, OnlyStableNamesAreStoredAndTheEnvironmentOverridesThem) {
    FakeInputTree tree;
    tree.addDevice(4, "Left Hand Ball", evdev_testing::MOUSE_REL, evdev_testing::MOUSE_KEY, "0",
                   "usb-Ball-event-mouse", "pci-0-usb-0:2-event-mouse");
    testing_support::TempProfile profile;
    host::HostConfig config;
    config.inputRoot = tree.input("");
    config.inputRoot.pop_back();
    config.sysfsRoot = tree.dir.file("sys");
    host::setHostConfig(config);
    struct Restore {
        ~Restore() { host::setHostConfig(host::HostConfig{}); }
    } restore;

    std::string error;
    for (std::string refused :
         {tree.input("event4"), tree.input("by-id/usb-Other-event-mouse"),
          std::string("/tmp/somewhere"), std::string("name:"), std::string("name:Keyboard")}) {
        EXPECT_FALSE(host::storeSecondDevice(refused, error)) << refused;
        EXPECT_FALSE(error.empty()) << refused;
    }
    EXPECT_EQ(host::configuredSecondDevice(), "");
    for (std::string accepted :
         {tree.input("by-path/pci-0-usb-0:2-event-mouse"), std::string("name:left hand"),
          tree.input("by-id/usb-Ball-event-mouse")}) {
        EXPECT_TRUE(host::storeSecondDevice(accepted, error)) << accepted << ": " << error;
        EXPECT_EQ(host::configuredSecondDevice(), accepted);
    }
    EXPECT_NE(profile.text().find("[AmbidexHost]"), std::string::npos) << profile.text();

    config.secondDevice = "name:Test stream";
    host::setHostConfig(config);
    EXPECT_EQ(host::configuredSecondDevice(), "name:Test stream");
}

// The libevdev path (open, grab, read) needs a kernel input device; a machine with uinput
// makes one, others skip.
TEST(LibevdevDevice, ADeviceNodeIsGrabbedAndRead) {
    int uinput = open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (uinput < 0)
        GTEST_SKIP() << "no writable /dev/uinput here: the libevdev open and grab path needs a "
                        "kernel input device";
    libevdev* dev = libevdev_new();
    libevdev_set_name(dev, "Ambidex test ball");
    libevdev_enable_event_code(dev, EV_REL, REL_X, nullptr);
    libevdev_enable_event_code(dev, EV_REL, REL_Y, nullptr);
    libevdev_enable_event_code(dev, EV_KEY, BTN_LEFT, nullptr);
    libevdev_enable_event_code(dev, EV_KEY, BTN_RIGHT, nullptr);
    libevdev_uinput* ui = nullptr;
    ASSERT_EQ(libevdev_uinput_create_from_device(dev, uinput, &ui), 0);
    {
        InputDeviceSource source(libevdev_uinput_get_devnode(ui), {});
        ASSERT_TRUE(eventually([&] { return source.connected(); }));
        libevdev_uinput_write_event(ui, EV_REL, REL_X, 7);
        libevdev_uinput_write_event(ui, EV_SYN, SYN_REPORT, 0);
        EXPECT_EQ(takeUntilMotion(source).dx, 7);
        // Grabbed: a second grab of the same device is refused.
        int other = open(libevdev_uinput_get_devnode(ui), O_RDONLY | O_NONBLOCK);
        libevdev* second = nullptr;
        ASSERT_EQ(libevdev_new_from_fd(other, &second), 0);
        EXPECT_LT(libevdev_grab(second, LIBEVDEV_GRAB), 0);
        libevdev_free(second);
        close(other);
    }
    libevdev_uinput_destroy(ui);
    libevdev_free(dev);
    close(uinput);
}

}  // namespace
