// The simulated "MOUSE$" driver and its stick, driven through the driver model directly.
#include <cstring>

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "host/devices/hex_text.h"
#include "host/event_log.h"
#include "host/sim/mouse_driver.h"
#include "tests/support/sequence.h"

using host::sim::MouseReport;
using testing_support::sameSequence;

namespace {

// The 16-byte status reply. Motion is stored low byte first, with dy at offset 8 ahead of dx at
// offset 10. The cast to SHORT restores the sign: bytes FF FF combine to 65535 and become -1.
struct Status {
    BYTE bytes[16];
    SHORT dx() const { return static_cast<SHORT>(bytes[10] | (bytes[11] << 8)); }
    SHORT dy() const { return static_cast<SHORT>(bytes[8] | (bytes[9] << 8)); }
};

class PointingDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device = std::make_shared<host::sim::ScriptedSecondDevice>();
        stick = std::make_shared<host::sim::SimStick>();
        // The driver shares both objects with the fixture, so a test can queue reports or look at
        // stick commands after the driver exists. Clearing the log last lets tests count events
        // from zero.
        driver = std::make_shared<host::PointingDriver>(device, stick);
        host::log::clear();
    }

    // Each call is one status read and consumes the reports it folds, so a test that needs several
    // fields of one read must keep the returned copy.
    Status read() {
        Status s{};
        EXPECT_EQ(driver->ioctl(7, 95, nullptr, 0, nullptr, s.bytes, 16, nullptr), NO_ERROR);
        return s;
    }

    // A stick packet: 16-byte header with flags, then the tokens.
    APIRET send(std::vector<BYTE> tokens, BYTE* reply = nullptr, BYTE flags = 0) {
        std::vector<BYTE> packet(16, 0);
        // Byte 0 carries the whole packet length, header included: nine tokens give 25. It is a
        // single byte, so a test can pass at most 239 tokens before it wraps.
        packet[0] = static_cast<BYTE>(16 + tokens.size());
        packet[2] = flags;
        packet.insert(packet.end(), tokens.begin(), tokens.end());
        return driver->ioctl(7, 91, packet.data(), static_cast<ULONG>(packet.size()), nullptr,
                             reply, reply ? 100 : 0, nullptr);
    }

    std::vector<std::string> stickCommands() {
        std::vector<std::string> out;
        for (auto& c : stick->commands())
            out.push_back(host::hexText(c.data(), c.size()));
        return out;
    }

    std::shared_ptr<host::sim::ScriptedSecondDevice> device;
    std::shared_ptr<host::sim::SimStick> stick;
    std::shared_ptr<host::PointingDriver> driver;
};

TEST_F(PointingDriverTest, StatusFoldsMotionButStopsAtButtonChangesAndScrollCommands) {
    // The first read adds 3 + 4 + 1 = 8 and -2 + 1 + 0 = -1, then stops at the press. The second
    // starts with the button still down, adds 5 and stops at the release, so it reports 5 with
    // buttons 0. The two scroll commands take a read each, and the fifth read finds nothing.
    device->queue({{.dx = 3, .dy = -2},
                   {.dx = 4, .dy = 1},
                   {.dx = 1, .buttons = 1},  // a press ends the read that carries it
                   {.dx = 5, .buttons = 1},
                   {.buttons = 0},
                   {.scroll = 3},
                   {.scroll = 4}});  // one command per read
    struct Expect {
        SHORT dx, dy;
        BYTE buttons, scroll;
    } expected[] = {{8, -1, 1, 0}, {5, 0, 0, 0}, {0, 0, 0, 3}, {0, 0, 0, 4}, {0, 0, 0, 0}};
    for (const Expect& e : expected) {
        Status s = read();
        SCOPED_TRACE(host::hexText(s.bytes, 16));
        EXPECT_EQ(s.bytes[0], 16);
        EXPECT_EQ(s.dx(), e.dx);
        EXPECT_EQ(s.dy(), e.dy);
        EXPECT_EQ(s.bytes[5], e.buttons);
        EXPECT_EQ(s.bytes[3], e.scroll);
    }
}

// Under the address-sanitizer build (with UBSan) a wrapping sum ends the test program.
TEST(ScriptedSecondDevice, FoldedMotionSaturatesInsteadOfOverflowing) {
    // The clamp applies at each addition, not to the final total. In the second case kMost + 1
    // stays at kMost and the -5 then counts in full, giving kMost - 5; a wide sum clamped at the
    // end would give kMost - 4.
    constexpr LONG kMost = std::numeric_limits<LONG>::max();
    constexpr LONG kLeast = std::numeric_limits<LONG>::min();
    struct Case {
        std::vector<host::sim::MouseReport> reports;
        LONG dx, dy;
    } cases[] = {
        {{{.dx = kMost, .dy = kLeast}, {.dx = kMost, .dy = kLeast}}, kMost, kLeast},
        {{{.dx = kMost}, {.dx = 1}, {.dx = -5}}, kMost - 5, 0},
        {{{.dy = -1000000}, {.dy = 1000000}}, 0, 0},
    };
    for (const Case& c : cases) {
        host::sim::ScriptedSecondDevice device;
        device.queue(c.reports);
        host::SecondDeviceState s = device.take();
        EXPECT_EQ(s.dx, c.dx);
        EXPECT_EQ(s.dy, c.dy);
    }
}

TEST_F(PointingDriverTest, ReportsDueLaterWaitAndHeldButtonsStayHeld) {
    // The second report carries a time close to the top of the 32-bit range, so it stays queued
    // during the test, and pending() still counts it after two reads.
    device->queue({{.buttons = 2}, {.dx = 9, .buttons = 2, .at = 0xFFFFFFF0u}});
    EXPECT_EQ(read().bytes[5], 2);
    Status later = read();
    EXPECT_EQ(later.bytes[5], 2);  // still held, and the future report has not come yet
    EXPECT_EQ(later.dx(), 0);
    EXPECT_EQ(device->pending(), 1u);
}

TEST_F(PointingDriverTest, ReadHookSeesEveryReadNumberBeforeItIsAnswered) {
    // Read numbers start at 1. The hook runs before the queue is drained, so a report queued from
    // inside call 2 is part of the answer to read 2, not of the one after it.
    device->setReadHook([this](unsigned n) {
        if (n == 2)
            device->queue(MouseReport{.dx = 7});
    });
    EXPECT_EQ(read().dx(), 0);
    EXPECT_EQ(read().dx(), 7);
    EXPECT_EQ(device->reads(), 2u);
}

TEST_F(PointingDriverTest, StickPacketsReachTheStickInOrderAndReadTokensFillTheReply) {
    stick->setIdentification(0x01, 0x0B);
    stick->setMemory(0x2D, 0x05);
    BYTE reply[100] = {};
    // Token 00 sends the byte after it and 02 reads one byte. E1 followed by two reads fetches the
    // identification 01 0B; E2 2D followed by one read fetches memory 0x2D, which is 05.
    ASSERT_EQ(send({0x00, 0xE1, 0x02, 0x02, 0x00, 0xE2, 0x00, 0x2D, 0x02}, reply, 0x05), NO_ERROR);
    EXPECT_EQ(host::hexText(reply, 5), "05 00 01 0B 05");  // count 5: two, plus three reads
    // No read tokens here, so no reply buffer is needed. E2 47 2D 04 takes bit 0x04 out of the
    // stored 05 and leaves 01; E2 81 60 19 stores 19 at 0x60. The stick groups the sent bytes into
    // whole commands, which makes four with the two from the first packet.
    ASSERT_EQ(send({0x00, 0xE2, 0x00, 0x47, 0x00, 0x2D, 0x00, 0x04, 0x00, 0xE2, 0x00, 0x81, 0x00,
                    0x60, 0x00, 0x19}),
              NO_ERROR);
    EXPECT_EQ(stick->memory(0x2D), 0x01);
    EXPECT_EQ(stick->memory(0x60), 0x19);
    EXPECT_TRUE(sameSequence(stickCommands(), {"E1", "E2 2D", "E2 47 2D 04", "E2 81 60 19"}));
    EXPECT_EQ(host::log::events("stick").size(), 4u);
    EXPECT_EQ(driver->flags(), 0);  // the last packet's flags stay in the driver
}

TEST_F(PointingDriverTest, MalformedPacketsAreRefusedWithoutReachingTheStick) {
    BYTE reply[100] = {};
    struct Case {
        const char* rule;
        std::vector<BYTE> tokens;
        bool withReply;
    } cases[] = {
        {"a send token without its byte", {0x00, 0xE1, 0x00}, true},
        {"an unknown token", {0x00, 0xE1, 0x07}, true},
        {"a read token without a reply buffer", {0x00, 0xE1, 0x02}, false},
    };
    // Each packet begins with a well-formed E1 send, yet the command list stays empty at the end.
    // The driver therefore has to check the whole packet before it sends the first byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(send(c.tokens, c.withReply ? reply : nullptr), ERROR_INVALID_PARAMETER);
    }
    // The length byte says 15, less than the 16-byte header, although the caller passes 16 bytes.
    BYTE shortPacket[16] = {15};
    EXPECT_EQ(driver->ioctl(7, 91, shortPacket, 16, nullptr, nullptr, 0, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(stick->commands().empty());
}

TEST_F(PointingDriverTest, KindScrollBlocksFailuresAndTheLog) {
    BYTE kind[6] = {};
    EXPECT_EQ(driver->ioctl(7, 107, nullptr, 0, nullptr, kind, 6, nullptr), NO_ERROR);
    EXPECT_EQ(kind[0], 4);
    driver->setDeviceKind(3);
    driver->ioctl(7, 107, nullptr, 0, nullptr, kind, 6, nullptr);
    EXPECT_EQ(kind[0], 3);

    BYTE mode[4] = {5, 0, 1, 0};
    // These are the in/out lengths of the parameter and data packets; the scroll requests carry
    // their block in the data packet and have no parameters.
    ULONG zero = 0, four = 4;
    EXPECT_EQ(driver->ioctl(7, 120, nullptr, 0, &zero, mode, 4, &four), NO_ERROR);
    EXPECT_EQ(driver->scrollModeCommand(), 5);
    EXPECT_EQ(driver->scrollModeValue(), 1);
    BYTE params[18] = {3, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    ULONG eighteen = 18;
    EXPECT_EQ(driver->ioctl(7, 112, nullptr, 0, &zero, params, 18, &eighteen), NO_ERROR);
    // The index counts bytes: entry 2 is the third byte, 1. Counted in words it would be 0x0403.
    EXPECT_EQ(driver->scrollParameters()[2], 1);

    // An injected failure is tied to one function number, and setting NO_ERROR for that number
    // removes it.
    driver->failFunction(95, ERROR_GEN_FAILURE);
    BYTE status[16];
    EXPECT_EQ(driver->ioctl(7, 95, nullptr, 0, nullptr, status, 16, nullptr), ERROR_GEN_FAILURE);
    driver->failFunction(95, NO_ERROR);
    EXPECT_EQ(driver->ioctl(7, 95, nullptr, 0, nullptr, status, 16, nullptr), NO_ERROR);
    EXPECT_EQ(driver->ioctl(8, 95, nullptr, 0, nullptr, status, 16, nullptr),
              ERROR_INVALID_CATEGORY);
    EXPECT_EQ(driver->ioctl(7, 96, nullptr, 0, nullptr, status, 16, nullptr),
              ERROR_INVALID_FUNCTION);

    auto ioctls = host::log::events("ioctl");
    // Refused calls are logged too: two for 107, then 120, 112, the failed 95, the good 95, the
    // wrong category and the unknown function make eight. Entry 2 is thus the 120 call and entry 4
    // the injected failure.
    ASSERT_EQ(ioctls.size(), 8u);
    EXPECT_EQ(ioctls[2].data["function"], 120);
    EXPECT_EQ(ioctls[2].data["data"], "05 00 01 00");
    EXPECT_EQ(ioctls[2].data["device"], "MOUSE$");
    EXPECT_EQ(ioctls[4].data["rc"], ERROR_GEN_FAILURE);
}

TEST_F(PointingDriverTest, CapabilityBitIsReportedUntilTheProgramWritesFlagsBack) {
    driver->setCapability(true);
    EXPECT_EQ(read().bytes[2], 0x01);
    // A header with no tokens sends nothing to the stick and just stores the flags. The next read
    // returns the stored 09 as it is.
    BYTE block[16] = {16, 0, 0x09};
    EXPECT_EQ(driver->ioctl(7, 91, block, 16, nullptr, nullptr, 0, nullptr), NO_ERROR);
    EXPECT_EQ(read().bytes[2], 0x09);
}

}  // namespace
