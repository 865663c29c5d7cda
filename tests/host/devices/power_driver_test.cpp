// The simulated "APM$" driver accepts exactly the 10-byte registration packet.
#include <cstring>

#include <gtest/gtest.h>

#include "host/devices/power_driver.h"
#include "host/kernel.h"

namespace {

// One row of the table: the packet's contents, the lengths claimed for it and the expected result.
// A dataMax of 0 also makes the test pass a null data pointer.
struct Request {
    const char* rule;
    USHORT command;
    ULONG events;
    ULONG paramMax;
    ULONG paramLen;
    ULONG dataMax;
    APIRET rc;
};

TEST(PowerDriver, ChecksTheWholePacket) {
    host::installPowerDriver();
    HFILE h = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen("APM$", &h, &action, 0, 0, 1, 0x42, nullptr), NO_ERROR);
    const Request requests[] = {
        {"register", 9, 0x700, 10, 10, 2, NO_ERROR},
        {"withdraw", 10, 0, 10, 10, 2, NO_ERROR},
        {"register with the wrong events", 9, 0x600, 10, 10, 2, ERROR_INVALID_PARAMETER},
        {"withdraw with events", 10, 0x700, 10, 10, 2, ERROR_INVALID_PARAMETER},
        {"a padded 12-byte packet", 9, 0x700, 12, 12, 2, ERROR_INVALID_PARAMETER},
        {"a short length in/out", 9, 0x700, 10, 8, 2, ERROR_INVALID_PARAMETER},
        {"no data packet", 9, 0x700, 10, 10, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.rule);
        // The fields are copied to offsets 0, 2 and 6 because the packet is packed into 10 bytes;
        // a naturally aligned struct would put the semaphore at 4 and take 12. The buffer has 12
        // bytes so that the padded case still points at real storage.
        BYTE packet[12] = {};
        std::memcpy(packet, &r.command, 2);
        ULONG sem = 0x1234;
        std::memcpy(packet + 2, &sem, 4);
        std::memcpy(packet + 6, &r.events, 4);
        ULONG paramLen = r.paramLen;
        BYTE data[2] = {};
        ULONG dataLen = r.dataMax;
        EXPECT_EQ(DosDevIOCtl(h, 12, 0x41, packet, r.paramMax, &paramLen,
                              r.dataMax ? data : nullptr, r.dataMax, &dataLen),
                  r.rc);
    }
    // Refused rows leave no registration behind, so the two accepted ones stand next to each other
    // in request order.
    auto accepted = host::powerRegistrations();
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(accepted[0].command, 9);
    EXPECT_EQ(accepted[0].semaphore, 0x1234u);
    EXPECT_EQ(accepted[1].command, 10);
    DosClose(h);
}

}  // namespace
