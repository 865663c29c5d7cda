// What the start-up step puts behind "MOUSE$" on the real host: nothing (and a word on how to
// choose) without a chosen device, the device and the machine's stick with one; and "APM$"
// either way.
#include "host/backends/backends.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "host/devices.h"
#include "host/devices/power_driver.h"
#include "host/host_config.h"
#include "host/kernel.h"
#include "tests/host/evdev/fake_input_tree.h"
#include "tests/host/evdev/records.h"
#include "tests/support/temp_profile.h"

namespace {

// Puts the default (simulated) configuration back for whatever runs next in this process.
struct ConfigGuard {
    ~ConfigGuard() { host::setHostConfig(host::HostConfig{}); }
};

APIRET openMouse(HFILE& handle) {
    ULONG action = 0;
    return DosOpen("MOUSE$", &handle, &action, 0, 0, 0x0001, 0x0042, nullptr);
}

host::HostConfig realHost(const evdev_testing::FakeInputTree& tree) {
    host::HostConfig config;
    config.simulated = false;
    config.inputRoot = tree.roots().input;
    config.sysfsRoot = tree.roots().sysfs;
    return config;
}

// The registration packet the server sends: register (9) a semaphore for the resume events.
APIRET registerWithPower(HEV semaphore) {
    HFILE handle = 0;
    ULONG action = 0;
    APIRET rc = DosOpen("APM$", &handle, &action, 0, 0, 0x0001, 0x0042, nullptr);
    if (rc != NO_ERROR)
        return rc;
    BYTE packet[10] = {};
    USHORT command = 9;
    ULONG events = 0x700;
    std::memcpy(packet, &command, 2);
    std::memcpy(packet + 2, &semaphore, 4);
    std::memcpy(packet + 6, &events, 4);
    ULONG packetLen = sizeof packet;
    USHORT reply = 0;
    ULONG replyLen = sizeof reply;
    rc = DosDevIOCtl(handle, 12, 65, packet, sizeof packet, &packetLen, &reply, sizeof reply,
                     &replyLen);
    DosClose(handle);
    return rc;
}

TEST(PointingBackend, OnTheRealHostThePowerDriverTakesTheRegistrationWithOrWithoutADevice) {
    for (bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "a device chosen" : "none chosen");
        evdev_testing::FakeInputTree tree;
        tree.addDevice(6, "Left Hand Ball", evdev_testing::MOUSE_REL, evdev_testing::MOUSE_KEY, "0",
                       "usb-Ball-event-mouse");
        testing_support::TempProfile profile;
        if (chosen)
            profile.setText(
                "[AmbidexHost]\nSecondDevice=" + tree.input("by-id/usb-Ball-event-mouse") + "\n");
        ConfigGuard restore;
        host::setHostConfig(realHost(tree));
        host::unregisterDevice("APM$");
        host::backends::choose(host::Seam::pointingDevices, host::hostConfig()).install();
        HEV semaphore = 0;
        ASSERT_EQ(DosCreateEventSem(nullptr, &semaphore, DC_SEM_SHARED, FALSE), NO_ERROR);
        EXPECT_EQ(registerWithPower(semaphore), NO_ERROR);
        auto registrations = host::powerRegistrations();
        ASSERT_EQ(registrations.size(), 1u);
        EXPECT_EQ(registrations[0].command, 9);
        EXPECT_EQ(registrations[0].semaphore, semaphore);
        DosCloseEventSem(semaphore);
    }
}

TEST(PointingBackend, OnTheRealHostWithoutAChoiceThereIsNoDriverAndTheLineSaysHowToChoose) {
    evdev_testing::FakeInputTree tree;
    testing_support::TempProfile profile;
    ConfigGuard restore;
    host::setHostConfig(realHost(tree));
    host::backends::Choice choice =
        host::backends::choose(host::Seam::pointingDevices, host::hostConfig());
    EXPECT_EQ(choice.name.find("none (none is chosen"), 0u) << choice.name;
    EXPECT_NE(choice.name.find("ambidexctl devices"), std::string::npos) << choice.name;
    EXPECT_NE(choice.name.find("ambidexctl set-device PATH"), std::string::npos) << choice.name;
    host::unregisterDevice("MOUSE$");
    choice.install();
    HFILE handle = 0;
    EXPECT_EQ(openMouse(handle), ERROR_FILE_NOT_FOUND);
}

TEST(PointingBackend, OnTheRealHostTheChosenDeviceAndTheMachinesStickStandBehindTheDriver) {
    evdev_testing::FakeInputTree tree;
    tree.addDevice(6, "Left Hand Ball", evdev_testing::MOUSE_REL, evdev_testing::MOUSE_KEY, "0",
                   "usb-Ball-event-mouse");
    std::string serio = tree.dir.file("sys/bus/serio/devices/serio1");
    std::filesystem::create_directories(serio);
    std::ofstream(serio + "/sensitivity") << 128 << "\n";
    testing_support::TempProfile profile;
    profile.setText("[AmbidexHost]\nSecondDevice=" + tree.input("by-id/usb-Ball-event-mouse") +
                    "\n");
    ConfigGuard restore;
    host::setHostConfig(realHost(tree));
    host::backends::Choice choice =
        host::backends::choose(host::Seam::pointingDevices, host::hostConfig());
    EXPECT_EQ(choice.name, tree.input("by-id/usb-Ball-event-mouse") + ", stick " + serio);
    testing::internal::CaptureStderr();
    choice.install();
    HFILE handle = 0;
    ASSERT_EQ(openMouse(handle), NO_ERROR);
    // The node is a FIFO, which reads as ended while nobody writes to it (a real device never
    // does): a writer opened only after the reader's first look could find the device closed
    // as unplugged and die of SIGPIPE. Opened for reading too, it never waits for a reader.
    int writer = open(tree.input("event6").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    BYTE status[16] = {};
    // The first status read opens the device (an invocation that never reads never grabs it).
    ASSERT_EQ(DosDevIOCtl(handle, 7, 95, nullptr, 0, nullptr, status, 16, nullptr), NO_ERROR);
    ASSERT_TRUE(evdev_testing::Records().move(-4, 9).writeTo(writer));
    SHORT dy = 0;
    for (int i = 0; i < 2000 && dy == 0; ++i) {  // the reads drain what the device sent
        ASSERT_EQ(DosDevIOCtl(handle, 7, 95, nullptr, 0, nullptr, status, 16, nullptr), NO_ERROR);
        dy = static_cast<SHORT>(status[8] | (status[9] << 8));
        usleep(1000);
    }
    EXPECT_EQ(dy, 9);
    EXPECT_EQ(static_cast<SHORT>(status[10] | (status[11] << 8)), -4);
    // The stick answers from the attribute tree: E2 4A reads sensitivity.
    BYTE packet[21] = {21, 0, 0};
    BYTE tokens[] = {0x00, 0xE2, 0x00, 0x4A, 0x02};
    std::memcpy(packet + 16, tokens, sizeof tokens);
    BYTE reply[100] = {};
    ASSERT_EQ(DosDevIOCtl(handle, 7, 91, packet, 21, nullptr, reply, 100, nullptr), NO_ERROR);
    EXPECT_EQ(reply[2], 128);
    DosClose(handle);
    close(writer);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Ambidex: the second device is " + tree.input("by-id/usb-Ball-event-mouse")),
              std::string::npos)
        << err;
}

}  // namespace
