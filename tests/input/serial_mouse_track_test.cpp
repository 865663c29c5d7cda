// The serial input loop: packets, resynchronisation, the timeout pass, console keys, read
// errors and the pacing of the port's timeouts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/input/serial_mouse_fixture.h"

using namespace serial_test;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// These tests put bytes, pauses and errors on a simulated COM1, let the driver's own Track loop
// read them, and compare the passes that RecordingMouse kept. A test first attaches, then queues
// its script, sets stopAfter to the number of passes it wants and calls Track, which returns once
// they are made or when Escape or a read error ends it sooner. Keys and errors that must come in
// mid-loop are queued from onPass, which runs inside a pass. The helper attach() swallows the
// set-up messages and empties the log, so later checks see what the loop did and not the set-up.
class TrackTest : public SerialMouseTest {
  protected:
    // A mouse on COM1, attached; the script is queued by the test afterwards.
    void attach(RecordingMouse& mouse) {
        CaptureStdout();
        ASSERT_EQ(mouse.Attach(), 1);
        GetCapturedStdout();
        host::log::clear();
    }
};

struct Decoded {
    ULONG left, right;
    LONG dx, dy;
};

}  // namespace

// The first byte carries bit 6 as its mark, the left button in bit 5, the right in bit 4, the top
// two bits of y in bits 3-2 and those of x in bits 1-0. The other two bytes give the low six bits
// of x and y. For 0x4A 0x3F 0x00 both top pairs are 10, so x is 0xBF, or -65 as a signed byte, and
// y is 0x80, or -128.
TEST_F(TrackTest, DecodesPackets) {
    struct Case {
        std::vector<BYTE> bytes;
        Decoded expected;
    };
    const Case cases[] = {
        {{0x63, 0x3F, 0x01}, {1, 0, -1, 1}},     {{0x4C, 0x00, 0x3E}, {0, 0, 0, -2}},
        {{0x50, 0x00, 0x00}, {0, 1, 0, 0}},      {{0x71, 0x3F, 0x3F}, {1, 1, 127, 63}},
        {{0x4A, 0x3F, 0x00}, {0, 0, -65, -128}},
    };
    mouseOnCom1();
    RecordingMouse mouse(Args{"/C1"});
    attach(mouse);
    for (const auto& c : cases)
        host::sim::queueSerialBytes(1, c.bytes);
    // One pass for each packet, so the loop stops before a read timeout could add an empty pass.
    mouse.stopAfter = std::size(cases);
    mouse.Track();
    ASSERT_EQ(mouse.passes.size(), std::size(cases));
    // The deltas must also add up in the reported position: after the five packets x is -1 + 127 -
    // 65 = 61 and y is 1 - 2 + 63 - 128 = -66.
    LONG x = 0, y = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Pass& pass = mouse.passes[i];
        const Decoded& want = cases[i].expected;
        EXPECT_EQ(pass.left, want.left);
        EXPECT_EQ(pass.right, want.right);
        EXPECT_EQ(pass.dx, want.dx);
        EXPECT_EQ(pass.dy, want.dy);
        x += want.dx;
        y += want.dy;
        EXPECT_EQ(pass.x, x);
        EXPECT_EQ(pass.y, y);
        // Motion is flagged exactly when a delta is not zero; the third packet only changes
        // buttons and must not set it.
        EXPECT_EQ((pass.state & EVENT_MOTION) != 0, want.dx != 0 || want.dy != 0);
    }
}

TEST_F(TrackTest, ResynchronisesOnTheFirstByteMark) {
    struct Case {
        const char* rule;
        std::vector<BYTE> bytes;
        std::vector<Decoded> packets;
    };
    // Bit 6 alone decides: 0x63 and 0x4C have it, 0x15, 0x3F and 0x31 do not. In the second case
    // the broken-off 0x63 0x3F must leave no trace, not even its left press. In the last, 0x3F
    // taken as a first byte would show both buttons down.
    const Case cases[] = {
        {"a stray byte before a packet is overwritten", {0x15, 0x63, 0x3F, 0x01}, {{1, 0, -1, 1}}},
        {"a first byte mid-packet starts a new one",
         {0x63, 0x3F, 0x4C, 0x00, 0x3E},
         {{0, 0, 0, -2}}},
        {"a fourth byte is stored as byte 0, then overwritten",
         {0x63, 0x3F, 0x01, 0x15, 0x4C, 0x00, 0x3E},
         {{1, 0, -1, 1}, {0, 0, 0, -2}}},
        {"three bytes without a first byte are no packet",
         {0x3F, 0x31, 0x00, 0x4C, 0x00, 0x3E},
         {{0, 0, 0, -2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // The cases share one port, so each starts from a reset one; bytes left from the case
        // before would shift the packet boundaries.
        host::sim::resetSerialPorts();
        host::sim::setSerialWaitsAdvanceClock(true);
        mouseOnCom1();
        RecordingMouse mouse(Args{"/C1"});
        attach(mouse);
        host::sim::queueSerialBytes(1, c.bytes);
        // Every packet gives a pass; the pass after the last one is the read timeout.
        mouse.stopAfter = c.packets.size() + 1;
        mouse.Track();
        ASSERT_EQ(mouse.passes.size(), c.packets.size() + 1);
        for (size_t i = 0; i < c.packets.size(); ++i) {
            EXPECT_EQ(mouse.passes[i].left, c.packets[i].left);
            EXPECT_EQ(mouse.passes[i].dx, c.packets[i].dx);
            EXPECT_EQ(mouse.passes[i].dy, c.packets[i].dy);
        }
        // A button still held, as after the first case, is no event: state tells of changes, so
        // the timeout pass is empty.
        EXPECT_EQ(mouse.passes.back().state, 0u);
        // The accumulated position is only what the packets carried.
        LONG y = 0;
        for (const auto& p : c.packets)
            y += p.dy;
        EXPECT_EQ(mouse.posY, y);
    }
}

TEST_F(TrackTest, NextCycleDoesNotReportThePreviousCyclesMotion) {
    mouseOnCom1();
    {
        RecordingMouse first(Args{"/C1"});
        attach(first);
        host::sim::queueSerialPacket(1, false, false, 40, -20);
        first.stopAfter = 1;
        first.Track();
        ASSERT_EQ(first.passes.size(), 1u);
        EXPECT_EQ(first.passes[0].dx, 40);
    }
    RecordingMouse next(Args{"/C1"});
    attach(next);
    next.stopAfter = 1;
    next.Track();
    ASSERT_EQ(next.passes.size(), 1u);
    // The new object starts at position 0. Measured against the first one's last position of 40,
    // -20, this pass would report a motion of -40, 20 that nobody made.
    EXPECT_EQ(next.passes[0].state, 0u);
    EXPECT_EQ(next.passes[0].dx, 0);
    EXPECT_EQ(next.passes[0].dy, 0);
}

TEST_F(TrackTest, AQuietSecondGivesOneEmptyPass) {
    mouseOnCom1();
    RecordingMouse mouse(Args{"/C1"});
    attach(mouse);
    mouse.stopAfter = 2;
    ULONG start = host::clock::now();
    mouse.Track();
    ASSERT_EQ(mouse.passes.size(), 2u);
    // 100 hundredths between packets: one pass a second while the mouse rests.
    EXPECT_EQ(mouse.passes[0].state, 0u);
    EXPECT_EQ(mouse.passes[0].dx, 0);
    // The wait lasts one hundredth longer than the value set: 100 gives 101 times 10 ms, which is
    // 1010 ms.
    EXPECT_EQ(mouse.passes[0].time - start, 1010u);
    EXPECT_EQ(mouse.passes[1].time - mouse.passes[0].time, 1010u);
}

TEST_F(TrackTest, TimeoutIsSetAgainOnlyWhenItChanges) {
    mouseOnCom1();
    RecordingMouse mouse(Args{"/C1"});
    attach(mouse);
    // One byte at a time: the loop waits 5 hundredths inside the packet, 100 between.
    host::sim::queueSerialBytes(1, {0x63});
    // The pauses make the bytes arrive in separate reads, yet are short enough not to break the
    // packet: the passes are still two packets and one timeout.
    host::sim::queueSerialPause(1, 20);
    host::sim::queueSerialBytes(1, {0x3F});
    host::sim::queueSerialPause(1, 20);
    host::sim::queueSerialBytes(1, {0x01, 0x4C, 0x00, 0x3E});
    mouse.stopAfter = 3;  // two packets, then a timeout
    mouse.Track();
    // After the function code 53 comes the 11-byte control block; its third and fourth bytes are
    // the read timeout, low byte first, so 64 00 is 100 and 05 00 is 5. The second byte of the
    // packet is awaited with the 5 already set and sends nothing. The second packet arrives
    // together with the end of the first, so it needs no short wait of its own.
    const std::vector<std::string> expected = {
        "53 C8 00 64 00 00 00 14 00 00 00 00",
        "53 C8 00 05 00 00 00 14 00 00 00 00",
        "53 C8 00 64 00 00 00 14 00 00 00 00",
    };
    EXPECT_EQ(requests(), expected);
    ASSERT_EQ(mouse.passes.size(), 3u);
    EXPECT_EQ(mouse.passes[0].dx, -1);
    EXPECT_EQ(mouse.passes[1].dy, -2);
}

TEST_F(TrackTest, ConsoleKeys) {
    struct Case {
        const char* rule;
        std::string keys;  // typed during the first pass
        size_t passes;     // passes made before the loop ended
        const char* out;
    };
    // Keys typed in the first pass are handled before the second, so one pass means that Escape
    // ended the loop and two that stopAfter did. Terminals send ESC [ A for the cursor-up key,
    // which is why an Escape with more behind it must not quit.
    const Case cases[] = {
        {"space prints the status line", " ", 2, "Left:0  Right:0  Xpos:0  Ypos=0\n"},
        {"so does s", "s", 2, "Left:0  Right:0  Xpos:0  Ypos=0\n"},
        {"and S", "S", 2, "Left:0  Right:0  Xpos:0  Ypos=0\n"},
        {"Escape alone ends the loop", "\x1b", 1, ""},
        {"Escape as the last of several keys ends it", "ab\x1b", 1, ""},
        {"Escape followed by another key does not", "\x1b[A", 2, ""},
        {"other keys are dropped", "xyz", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        host::sim::resetSerialPorts();
        host::sim::setSerialWaitsAdvanceClock(true);
        host::sim::clearConsoleKeys();
        mouseOnCom1();
        RecordingMouse mouse(Args{"/C1"});
        attach(mouse);
        mouse.stopAfter = 2;
        mouse.onPass = [&](size_t pass) {
            if (pass == 1)
                host::sim::queueConsoleKeys(c.keys);
        };
        // Capture starts only after attach(), which captures for itself: Google Test allows one
        // stdout capture at a time.
        CaptureStdout();
        mouse.Track();
        EXPECT_EQ(GetCapturedStdout(), c.out);
        EXPECT_EQ(mouse.passes.size(), c.passes);
    }
}

TEST_F(TrackTest, StatusLineShowsButtonsAndPosition) {
    mouseOnCom1();
    RecordingMouse mouse(Args{"/C1"});
    attach(mouse);
    host::sim::queueSerialPacket(1, true, false, 5, -3);
    mouse.stopAfter = 2;
    // The packet has been decoded by the time the key is queued, so the line must show its values.
    mouse.onPass = [](size_t pass) {
        if (pass == 1)
            host::sim::queueConsoleKeys(" ");
    };
    CaptureStdout();
    mouse.Track();
    EXPECT_EQ(GetCapturedStdout(), "Left:1  Right:0  Xpos:5  Ypos=-3\n");
}

TEST_F(TrackTest, ReadErrorEndsTheLoop) {
    mouseOnCom1();
    RecordingMouse mouse(Args{"/C1"});
    attach(mouse);
    // Far more passes than will be made, so that only the read error can end the loop. It is set
    // during the first pass, and the failed read that follows must not produce a pass.
    mouse.stopAfter = 100;
    mouse.onPass = [](size_t) { host::sim::setSerialReadError(1, ERROR_GEN_FAILURE); };
    CaptureStdout();
    mouse.Track();
    EXPECT_EQ(GetCapturedStdout(), "SerialMouse::Track Error reading byte.  rc=31\n");
    EXPECT_EQ(mouse.passes.size(), 1u);
}

TEST_F(TrackTest, AttachesFirstWhenNoPortIsOpen) {
    mouseOnCom1();
    RecordingMouse mouse(Args{});
    // Queued before Track, because here attaching and reading happen in the same call.
    host::sim::queueSerialPacket(1, false, true, 0, 0);
    mouse.stopAfter = 1;
    CaptureStdout();
    mouse.Track();
    EXPECT_EQ(GetCapturedStdout(), "Ambidex: Successfully Attached to COM1\n");
    ASSERT_EQ(mouse.passes.size(), 1u);
    EXPECT_EQ(mouse.passes[0].right, 1u);
    EXPECT_EQ(mouse.passes[0].state, EVENT_PRESSED2);
}

TEST_F(TrackTest, DebugOutputShowsBytesAndPackets) {
    mouseOnCom1();
    RecordingMouse mouse(Args{"/C1", "/D2"});
    attach(mouse);
    host::sim::queueSerialBytes(1, {0x63, 0x3F, 0x01});
    mouse.stopAfter = 1;
    CaptureStdout();
    mouse.Track();
    // x:7F is the seven bits below the sign, and xs:1 takes 128 off: 127 - 128 = -1. With ys:0, y
    // stays 1.
    EXPECT_EQ(GetCapturedStdout(),
              "0-63 1-3F 2-01   L:1 R:0   xs:1 x:7F  ys:0 y:01   x:-01 y:001 State=00008001\n");
}

TEST_F(TrackTest, ReadAheadServesABurstFromOneRead) {
    mouseOnCom1();
    RecordingMouse mouse(Args{"/C1", "/D3"});
    attach(mouse);
    host::sim::queueSerialBytes(1, {0x63, 0x3F, 0x01, 0x4C, 0x00, 0x3E});
    BYTE byte = 0;
    CaptureStdout();
    std::vector<BYTE> got;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(mouse.ReadByte(&byte, 100), 0);
        got.push_back(byte);
    }
    // The buffer is empty by now, and the dot in the output comes from this call. The byte still
    // held 0x3E, so the 0 checked next shows that a timeout clears it.
    EXPECT_EQ(mouse.ReadByte(&byte, -1), READ_TIMEOUT);
    EXPECT_EQ(byte, 0);
    // A single "Read" line for six calls: the first fetched the whole burst and the other five
    // were served from memory.
    EXPECT_EQ(GetCapturedStdout(), "Read 6 bytes RC=0\n.");
    EXPECT_EQ(got, (std::vector<BYTE>{0x63, 0x3F, 0x01, 0x4C, 0x00, 0x3E}));
}
