// The decoder of input_event records, fed through a pipe the way a device's descriptor feeds
// it: exact motion, short clicks between two reads, the wheel counted once, SYN_DROPPED.
#include "host/evdev/record_decoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/evdev/record_reader.h"
#include "tests/host/evdev/records.h"

using evdev_testing::Records;
using host::evdev::ReadResult;
using host::evdev::RecordDecoder;
using host::evdev::RecordReader;

namespace {

// A pipe whose read end a RecordReader owns, as it would own a device's descriptor.
class PipeFeed {
  public:
    PipeFeed() {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::string error;
        reader = RecordReader::open(fds[0], true, error);
        EXPECT_TRUE(reader.isOpen()) << error;
        EXPECT_FALSE(reader.isDevice());
        writeEnd = fds[1];
        reader.attach(decoder);
    }
    ~PipeFeed() {
        if (writeEnd >= 0)
            close(writeEnd);
    }
    void send(const Records& r, std::size_t chunk = sizeof(input_event) * 16) {
        ASSERT_TRUE(r.writeTo(writeEnd, chunk));
    }
    ReadResult pump() { return reader.readAvailable(decoder); }
    host::SecondDeviceState take() {
        pump();
        return decoder.take();
    }

    RecordReader reader;
    RecordDecoder decoder;
    int writeEnd = -1;
};

TEST(RecordDecoder, MotionIsSummedExactlyOverManyRecordsSplitAcrossReads) {
    PipeFeed feed;
    long wantX = 0, wantY = 0, gotX = 0, gotY = 0;
    for (int round = 0; round < 50; ++round) {
        Records r;
        for (int i = 0; i < 40; ++i) {
            int dx = (i * 7 + round) % 23 - 11, dy = (i * 5 + round) % 17 - 8;
            r.move(dx, dy);
            wantX += dx;
            wantY += dy;
        }
        // 13-byte pieces: records arrive cut in two and must be put together again.
        feed.send(r, 13);
        host::SecondDeviceState s = feed.take();
        gotX += s.dx;
        gotY += s.dy;
        EXPECT_EQ(s.buttons, 0);
        EXPECT_EQ(s.scroll, 0);
    }
    EXPECT_EQ(gotX, wantX);
    EXPECT_EQ(gotY, wantY);
    host::SecondDeviceState rest = feed.take();
    EXPECT_EQ(rest.dx, 0);
    EXPECT_EQ(rest.dy, 0);
    EXPECT_FALSE(feed.decoder.pending());
}

TEST(RecordDecoder, MotionOfAnUnfinishedReportWaitsForItsSynReport) {
    PipeFeed feed;
    feed.send(Records().rel(REL_X, 5).rel(REL_Y, -3));
    EXPECT_EQ(feed.take().dx, 0);
    feed.send(Records().report());
    host::SecondDeviceState s = feed.take();
    EXPECT_EQ(s.dx, 5);
    EXPECT_EQ(s.dy, -3);
}

TEST(RecordDecoder, AReadStopsAfterAButtonChangeSoAShortClickIsSeen) {
    PipeFeed feed;
    // An 8 ms click inside one 30 ms read: press and release both arrive before the read.
    feed.send(Records()
                  .move(1, 0)
                  .move(2, 0)
                  .key(BTN_LEFT, 1)
                  .rel(REL_X, 4)
                  .report()
                  .move(8, 0)
                  .key(BTN_LEFT, 0)
                  .report()
                  .move(16, 0));
    host::SecondDeviceState press = feed.take();
    EXPECT_EQ(press.buttons, 0x01);
    EXPECT_EQ(press.dx, 1 + 2 + 4);  // the motion of the report that pressed goes with it
    host::SecondDeviceState release = feed.take();
    EXPECT_EQ(release.buttons, 0x00);
    EXPECT_EQ(release.dx, 8);
    host::SecondDeviceState after = feed.take();
    EXPECT_EQ(after.buttons, 0x00);
    EXPECT_EQ(after.dx, 16);
}

TEST(RecordDecoder, ButtonsAreTheHeldOnesAndOnlyLeftAndRightCount) {
    PipeFeed feed;
    feed.send(Records().key(BTN_RIGHT, 1).report().key(BTN_MIDDLE, 1).report().move(3, 3));
    EXPECT_EQ(feed.take().buttons, 0x02);
    host::SecondDeviceState s = feed.take();  // the middle button changes nothing
    EXPECT_EQ(s.buttons, 0x02);
    EXPECT_EQ(s.dx, 3);
    // Both together in one report: one change, both held.
    feed.send(Records().key(BTN_LEFT, 1).report());
    EXPECT_EQ(feed.take().buttons, 0x03);
}

// A real-time feed at 125 reports a second against reads every 30 ms: every click written
// between two reads is seen pressed by one read and released by a later one.
TEST(RecordDecoder, EveryEightMillisecondClickIsSeenByThirtyMillisecondReads) {
    PipeFeed feed;
    constexpr int CLICKS = 6;
    std::thread writer([&] {
        for (int i = 0; i < CLICKS * 10; ++i) {
            Records r;
            r.rel(REL_X, 1);
            if (i % 10 == 3)
                r.key(BTN_LEFT, 1);
            if (i % 10 == 4)
                r.key(BTN_LEFT, 0);
            r.report();
            r.writeTo(feed.writeEnd);
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
    });
    int presses = 0;
    long motion = 0;
    BYTE last = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (motion < CLICKS * 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (;;) {  // what one status read after another sees until nothing is left
            host::SecondDeviceState s = feed.take();
            motion += s.dx;
            presses += (s.buttons & 1) && !(last & 1);
            last = s.buttons;
            if (!feed.decoder.pending())
                break;
        }
    }
    writer.join();
    EXPECT_EQ(motion, CLICKS * 10);
    EXPECT_EQ(presses, CLICKS);
    EXPECT_EQ(last, 0);
}

struct WheelCase {
    const char* what;
    bool knownHiRes;  // the device says it has the high-resolution axes
    Records records;
    std::vector<BYTE> commands;  // 1 up, 2 down, 3 left, 4 right
};

class Wheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(Wheel, EachDetentIsOneScrollCommandAndOneCommandPerRead) {
    const WheelCase& c = GetParam();
    PipeFeed feed;
    feed.decoder.setHighResolution(c.knownHiRes, c.knownHiRes);
    feed.send(c.records);
    std::vector<BYTE> seen;
    for (int read = 0; read < 20; ++read)
        if (BYTE s = feed.take().scroll)
            seen.push_back(s);
    EXPECT_EQ(seen, c.commands) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Wheel,
    ::testing::Values(WheelCase{"legacy axes only",
                                false,
                                Records()
                                    .rel(REL_WHEEL, 1)
                                    .report()
                                    .rel(REL_WHEEL, -2)
                                    .report()
                                    .rel(REL_HWHEEL, 1)
                                    .report()
                                    .rel(REL_HWHEEL, -1)
                                    .report(),
                                {1, 2, 2, 4, 3}},
                      WheelCase{"legacy and high resolution in the same reports",
                                false,
                                Records()
                                    .rel(REL_WHEEL, 1)
                                    .rel(REL_WHEEL_HI_RES, 120)
                                    .report()
                                    .rel(REL_WHEEL_HI_RES, 120)
                                    .rel(REL_WHEEL, 1)
                                    .report()
                                    .rel(REL_HWHEEL_HI_RES, -120)
                                    .rel(REL_HWHEEL, -1)
                                    .report(),
                                {1, 1, 3}},
                      WheelCase{"fractions add up to a detent, the legacy one in a later report",
                                false,
                                Records()
                                    .rel(REL_WHEEL_HI_RES, -30)
                                    .report()
                                    .rel(REL_WHEEL_HI_RES, -30)
                                    .report()
                                    .rel(REL_WHEEL_HI_RES, -30)
                                    .report()
                                    .rel(REL_WHEEL_HI_RES, -30)
                                    .rel(REL_WHEEL, -1)
                                    .report()
                                    .rel(REL_WHEEL_HI_RES, 60)
                                    .report(),
                                {2}},
                      WheelCase{
                          "a known high-resolution wheel ignores a legacy report first",
                          true,
                          Records().rel(REL_WHEEL, 1).report().rel(REL_WHEEL_HI_RES, 120).report(),
                          {1}}));

// A device's values are untrusted: sums of huge motions or wheel turns used to overflow
// 32-bit totals (a wrapped motion the wrong way, undefined behaviour for the sanitizers) and a
// turn of INT_MIN detents took std::abs of INT_MIN.
TEST(RecordDecoder, HugeDeviceValuesSaturateInsteadOfWrapping) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case {
        const char* what;
        Records records;
        LONG dx, dy;
        BYTE scroll;
    };
    const Case cases[] = {
        {"two maximal motions in one report", Records().rel(REL_X, kMax).rel(REL_X, kMax).report(),
         kMax, 0, 0},
        {"two minimal motions in one report", Records().rel(REL_Y, kMin).rel(REL_Y, kMin).report(),
         0, kMin, 0},
        {"maximal motions over two reports", Records().move(kMax, kMin).move(kMax, kMin), kMax,
         kMin, 0},
        {"a wheel turned INT_MIN detents scrolls down",
         Records().rel(REL_WHEEL, kMin).rel(REL_WHEEL, -1).report(), 0, 0, 2},
        {"high-resolution turns past the range scroll up",
         Records().rel(REL_WHEEL_HI_RES, kMax).rel(REL_WHEEL_HI_RES, kMax).report(), 0, 0, 1},
        {"a horizontal wheel at INT_MIN scrolls left", Records().rel(REL_HWHEEL, kMin).report(), 0,
         0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordDecoder decoder;
        for (const input_event& e : c.records.list)
            decoder.feed(e);
        host::SecondDeviceState got = decoder.take();
        EXPECT_EQ(got.dx, c.dx);
        EXPECT_EQ(got.dy, c.dy);
        EXPECT_EQ(got.scroll, c.scroll);
    }
}

TEST(RecordDecoder, SynDroppedLosesTheBrokenReportAndTakesTheButtonsFromTheDevice) {
    PipeFeed feed;
    BYTE heldNow = 0x01;  // the press fell into the gap
    feed.decoder.setButtonQuery([&]() -> std::optional<BYTE> { return heldNow; });
    feed.send(Records()
                  .move(5, 5)
                  .rel(REL_X, 1000)
                  .dropped()
                  .rel(REL_X, 2000)  // the rest of the broken report
                  .key(BTN_LEFT, 1)
                  .report()
                  .move(7, 0));
    host::SecondDeviceState first = feed.take();
    EXPECT_EQ(first.dx, 5);
    EXPECT_EQ(first.buttons, 0x01);  // the press, learnt from the device
    host::SecondDeviceState second = feed.take();
    EXPECT_EQ(second.dx, 7);
    EXPECT_EQ(second.buttons, 0x01);
    EXPECT_EQ(feed.decoder.dropsSeen(), 1u);
}

TEST(RecordDecoder, SynDroppedWithoutAnAnswerKeepsTheLastButtons) {
    PipeFeed feed;  // a pipe cannot be asked: the buttons stay as they were
    feed.send(Records().key(BTN_RIGHT, 1).report());
    EXPECT_EQ(feed.take().buttons, 0x02);
    feed.send(Records().dropped().key(BTN_RIGHT, 0).report().move(0, 4));
    host::SecondDeviceState s = feed.take();
    EXPECT_EQ(s.buttons, 0x02);
    EXPECT_EQ(s.dy, 4);
}

// A reader that stops taking for a long time while the device clicks and scrolls: the
// decoder's memory stays bounded, the oldest button changes are merged into the next (no
// motion is lost, the buttons end as they are), and detents past the bound are forgotten.
TEST(RecordDecoder, AReaderThatStopsTakingLosesNoMotionAndKeepsWithinItsBounds) {
    RecordDecoder decoder;
    const auto event = [&](unsigned short type, unsigned short code, int value) {
        input_event e{};
        e.type = type;
        e.code = code;
        e.value = value;
        decoder.feed(e);
    };
    // Two reads first, so the queues have moved on from their first slots when they fill.
    for (int i = 0; i < 3; ++i) {
        event(EV_REL, REL_Y, 1);
        event(EV_KEY, BTN_LEFT, i % 2 == 0);
        event(EV_SYN, SYN_REPORT, 0);
    }
    EXPECT_EQ(decoder.take().dy, 1);
    EXPECT_EQ(decoder.take().dy, 1);
    constexpr int CLICKS = 1000, DETENTS = 500;
    for (int i = 0; i < CLICKS; ++i) {
        event(EV_REL, REL_X, 1);
        event(EV_KEY, BTN_LEFT, i % 2);
        event(EV_REL, REL_WHEEL, i < DETENTS ? 1 : 0);
        event(EV_SYN, SYN_REPORT, 0);
    }
    event(EV_REL, REL_X, 5);  // motion after the last change, with the buttons as they are
    event(EV_SYN, SYN_REPORT, 0);
    long dx = 0, dy = 0;
    int takes = 0, scrolls = 0;
    BYTE buttons = 0xff;
    for (; decoder.pending(); ++takes) {
        host::SecondDeviceState s = decoder.take();
        dx += s.dx;
        dy += s.dy;
        scrolls += s.scroll != 0;
        buttons = s.buttons;
    }
    EXPECT_EQ(dx, CLICKS + 5);
    EXPECT_EQ(dy, 1);
    EXPECT_EQ(buttons, 0x01);  // the last click of the burst pressed
    EXPECT_EQ(takes, 257);     // the 256 latest button changes, and the motion after them
    EXPECT_EQ(scrolls, 64);    // one command a detent, up to the bound
}

TEST(RecordDecoder, TheEndOfTheStreamIsAGoneDevice) {
    PipeFeed feed;
    feed.send(Records().move(1, 1));
    close(feed.writeEnd);
    feed.writeEnd = -1;
    ReadResult result = feed.pump();
    if (result == ReadResult::More)  // the records came first; the end shows next time
        result = feed.pump();
    EXPECT_EQ(result, ReadResult::Gone);
    EXPECT_EQ(feed.decoder.take().dx, 1);  // what came before the end is kept
}

}  // namespace
