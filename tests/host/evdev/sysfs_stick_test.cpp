// The pointing stick as the kernel's serio attributes: the program's whole stick set-up at
// start and at stop against a fake attribute tree, a tree it may not write, and no stick.
#include "host/stick/sysfs_stick.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "host/devices/pointing_driver.h"
#include "startup/settings/server_settings.h"
#include "tests/support/input_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::map<std::string, int> kAttributes = {
    {"sensitivity", 128}, {"speed", 97},  {"inertia", 6},        {"reach", 10}, {"draghys", 255},
    {"mindrag", 20},      {"thresh", 8},  {"upthresh", 255},     {"ztime", 38}, {"jenks", 135},
    {"skipback", 0},      {"ext_dev", 0}, {"press_to_select", 0}};

class SysfsStickTest : public input_test::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        serio = home.file("sys/bus/serio/devices/serio1");
        fs::create_directories(serio + "/input/input7");
        fs::create_directories(home.file("sys/bus/serio/devices/serio0"));  // the keyboard
        std::ofstream(serio + "/input/input7/name") << "TPPS/2 IBM TrackPoint\n";
        for (const auto& [name, value] : kAttributes)
            std::ofstream(serio + "/" + name) << value << "\n";
        // Tables whose every byte says where it came from: table n, index i -> 0x10*n + i.
        auto tables = std::make_unique<std::array<std::vector<BYTE>, 7>>();
        for (int n = 0; n < 7; ++n)
            for (int i = 0; i < 9; ++i)
                (*tables)[n].push_back(static_cast<BYTE>(0x10 * n + i));
        Settings.stickTables = std::move(tables);
        Settings.Speed = 1;
        Settings.Touch = 2;
        Settings.Pace = 3;
        Settings.PtsOn = 1;
        Settings.PtsPR = 1;
        Settings.PtsDrag = 1;
        setSource(4);
    }
    void TearDown() override {
        Settings.stickTables.reset();
        InputTest::TearDown();
    }

    // "MOUSE$" with the scripted device and the stick this tree has.
    std::shared_ptr<host::SysfsStick> installStick() {
        auto stick = host::SysfsStick::find(home.file("sys"));
        auto driver = std::make_shared<host::PointingDriver>(sim->device, stick);
        host::PointingDriver::install(driver);
        return stick;
    }
    int attribute(const std::string& name) const {
        std::ifstream in(serio + "/" + name);
        int v = -1;
        in >> v;
        return v;
    }

    std::string serio;
};

TEST_F(SysfsStickTest, StartWritesWhatTheTablesAskAndStopWritesTheSettingsOnceMore) {
    auto stick = installStick();
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(stick->folder(), serio);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto device = makeDevice();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(device->driverHandle, 0u);
    // Identified as the IBM kind with a recent firmware: 01 0E, then the four locations.
    EXPECT_EQ(out, "Query Nubstick Buf: 09 00 01 0E 00 00 00 00 00\n");
    std::map<std::string, int> want = {
        {"speed", 0x01},        {"sensitivity", 0x12}, {"thresh", 0x22}, {"upthresh", 0x32},
        {"ztime", 0x53},        {"mindrag", 0x43},     {"jenks", 0x63},  {"draghys", 0xFF},
        {"press_to_select", 1}, {"inertia", 6},        {"reach", 10},    {"skipback", 0}};
    for (const auto& [name, value] : want)
        EXPECT_EQ(attribute(name), value) << name;
    // Locations the kernel has no attribute for are said once each.
    for (const char* location : {"0x41", "0x42", "0x43", "0x46"})
        EXPECT_NE(err.find(std::string("location ") + location + " has no kernel setting"),
                  std::string::npos)
            << location << "\n"
            << err;
    EXPECT_EQ(err.find("cannot be written"), std::string::npos) << err;

    // The user changes the stick meanwhile; the server stops with press-to-select off.
    std::ofstream(serio + "/speed") << 200 << "\n";
    std::ofstream(serio + "/thresh") << 99 << "\n";
    Settings.PtsOn = 0;
    Settings.stopRequested = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    device.reset();
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(attribute("press_to_select"), 0);
    EXPECT_EQ(attribute("speed"), 0x01);  // written again from the table
    EXPECT_EQ(attribute("thresh"), 99);   // only written while press-to-select is on
    EXPECT_EQ(err.find("has no kernel setting"), std::string::npos) << err;  // said before
}

TEST_F(SysfsStickTest, ReadsAnswerFromTheAttributesAndUnknownLocationsFromWhatWasWritten) {
    auto stick = installStick();
    ASSERT_NE(stick, nullptr);
    testing::internal::CaptureStderr();
    auto ask = [&](BYTE location) {
        stick->send(0xE2);
        stick->send(location);
        return stick->receive();
    };
    EXPECT_EQ(ask(0x4A), 128);
    std::ofstream(serio + "/press_to_select") << 1 << "\n";
    EXPECT_EQ(ask(0x2C), 0x01);
    for (BYTE b : {0xE2, 0x81, 0x41, 0x1F})
        stick->send(b);
    EXPECT_EQ(ask(0x41), 0x1F);
    for (BYTE b : {0xE2, 0x47, 0x4A, 0x0F})  // flip bits of a kernel setting
        stick->send(b);
    EXPECT_EQ(attribute("sensitivity"), 128 ^ 0x0F);
    testing::internal::GetCapturedStderr();
}

// The attributes belong to root: as anyone else the writes fail. The set-up goes on, says so
// once, and the stick's memory then answers what was written.
TEST_F(SysfsStickTest, AReadOnlyTreeIsReportedOnceAndKeptInMemory) {
    for (const auto& [name, value] : kAttributes)
        fs::permissions(serio + "/" + name,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (fs::path p = serio; p != fs::path(home.path()).parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                std::_Exit(3);
            auto stick = installStick();
            if (!stick)
                std::_Exit(4);
            auto device = makeDevice();
            bool ok = device->driverHandle != 0 && attribute("speed") == 97 &&
                      attribute("press_to_select") == 0;
            stick->send(0xE2);
            stick->send(0x60);
            ok = ok && stick->receive() == 0x01;  // what the table asked, not the attribute
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "settings in .*serio1 cannot be written");
}

TEST_F(SysfsStickTest, WithoutAStickTheProgramTakesItsNoStickPath) {
    fs::remove_all(serio);
    EXPECT_EQ(host::SysfsStick::find(home.file("sys")), nullptr);
    EXPECT_EQ(host::SysfsStick::find(home.file("no such folder")), nullptr);
    installStick();
    testing::internal::CaptureStdout();
    auto device = makeDevice();  // source 4 needs no stick
    testing::internal::GetCapturedStdout();
    EXPECT_NE(device->driverHandle, 0u);
    EXPECT_TRUE(stickCommands().empty());
    device.reset();
    setSource(2);  // a source that needs the stick gives up
    testing::internal::CaptureStdout();
    device = makeDevice();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(device->driverHandle, 0u);
}

}  // namespace
