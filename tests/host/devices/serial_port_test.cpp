// The serial ports as host devices: opening, the category 1 requests, read timeouts, the
// simulated serial mouse and the backend each COM name maps to.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/devices/async_port.h"
#include "host/devices/serial_ports.h"
#include "host/devices/serial_termios.h"
#include "host/event_log.h"
#include "host/host_config.h"
#include "host/kernel.h"
#include "host/kernel/clock_test_api.h"
#include "host/sim/serial_mouse.h"

namespace {

constexpr ULONG kOpenFlags = OPEN_ACTION_OPEN_IF_EXISTS;
constexpr ULONG kOpenMode =
    OPEN_FLAGS_FAIL_ON_ERROR | OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE;

class SerialPortTest : public ::testing::Test {
  protected:
    // The ports are reset before they are installed, so settings from an earlier test do not carry
    // over. The log is cleared last, which makes a test's first open the first serial event.
    void SetUp() override {
        host::setHostConfig({});
        host::sim::resetSerialPorts();
        host::installSerialPorts();
        host::sim::setSerialWaitsAdvanceClock(true);
        // At this scale a real second adds a thousandth of a host millisecond, so exact
        // comparisons of host time hold however slowly the test runs.
        host::clock::setScale(1e-6);  // host time moves only when a read waits
        host::log::clear();
    }
    void TearDown() override {
        // A test that closes a handle itself must also clear this list, or the handle would be
        // closed a second time here.
        for (HFILE h : opened)
            DosClose(h);
    }

    APIRET open(const char* name, HFILE* handle, ULONG mode = kOpenMode, ULONG flags = kOpenFlags) {
        ULONG action = 0;
        APIRET rc = DosOpen(name, handle, &action, 0, 0, flags, mode, nullptr);
        // A refused open is not recorded, since there is no handle to close.
        if (rc == NO_ERROR)
            opened.push_back(*handle);
        return rc;
    }
    HFILE openCom1() {
        HFILE h = 0;
        // ASSERT_EQ returns without a value and so cannot be used in a function that returns a
        // handle; after a failed open the test goes on with handle 0.
        EXPECT_EQ(open("COM1", &h), NO_ERROR);
        return h;
    }
    static APIRET send(HFILE h, ULONG function, std::vector<BYTE> params) {
        return DosDevIOCtl(h, IOCTL_ASYNC, function, params.data(), params.size(), nullptr, nullptr,
                           0, nullptr);
    }
    // Fills the 11-byte control block: the timeout goes low byte first into bytes 2 and 3, the
    // read mode into byte 6. For example, 100 becomes 64 00. The other bytes are the same for
    // every caller.
    static APIRET setTimeout(HFILE h, USHORT hundredths, BYTE flags) {
        return send(h, ASYNC_SETDCBINFO,
                    {200, 0, BYTE(hundredths), BYTE(hundredths >> 8), 0, 0, flags, 0, 0, 0, 0});
    }
    // Bits in on are raised; bits that are 0 in off are dropped, so 0xFF drops nothing and 0xFC
    // drops the lowest two. The pending line error comes back as a word, low byte first, and is
    // passed on if the caller asks for it.
    static APIRET modem(HFILE h, BYTE on, BYTE off, USHORT* error = nullptr) {
        BYTE masks[2] = {on, off};
        BYTE word[2] = {0, 0};
        APIRET rc =
            DosDevIOCtl(h, IOCTL_ASYNC, ASYNC_SETMODEMCTRL, masks, 2, nullptr, word, 2, nullptr);
        if (error)
            *error = USHORT(word[0] | (word[1] << 8));
        return rc;
    }
    // One read of up to 256 bytes, more than the scripts supply. How long it waits depends on the
    // mode set earlier with setTimeout, so tests choose that mode first.
    static std::vector<BYTE> readAll(HFILE h) {
        BYTE buffer[256];
        ULONG got = 0;
        EXPECT_EQ(DosRead(h, buffer, sizeof buffer, &got), NO_ERROR);
        return {buffer, buffer + got};
    }

    std::vector<HFILE> opened;
};

}  // namespace

TEST_F(SerialPortTest, OpenFailures) {
    host::sim::setSerialPortCount(2);
    host::sim::setSerialOpenError(2, ERROR_ACCESS_DENIED);
    HFILE h = 0;
    EXPECT_EQ(open("COM3", &h), ERROR_FILE_NOT_FOUND);  // beyond the ports there are
    EXPECT_EQ(open("COM2", &h), ERROR_ACCESS_DENIED);
    EXPECT_EQ(open("COM1", &h, kOpenMode, 0x0010), ERROR_INVALID_PARAMETER);  // create
    // The name is matched without regard to case, so the later opens of COM1 meet this handle.
    // Asking for shared access does not help them, because the first open holds the port
    // exclusively.
    ASSERT_EQ(open("com1", &h), NO_ERROR);
    HFILE again = 0;
    EXPECT_EQ(open("COM1", &again), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(open("COM1", &again, OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE),
              ERROR_SHARING_VIOLATION);
    // The two refused opens did not add to the count.
    EXPECT_EQ(host::sim::serialPortState(1).opens, 1);
    EXPECT_EQ(DosClose(h), NO_ERROR);
    opened.clear();
    EXPECT_EQ(host::sim::serialPortState(1).opens, 0);
    EXPECT_EQ(open("COM1", &again), NO_ERROR);

    BYTE ports = 0;
    ASSERT_EQ(DosDevConfig(&ports, DEVINFO_RS232), NO_ERROR);
    EXPECT_EQ(ports, 2);
}

TEST_F(SerialPortTest, RequestsAreCheckedAndAnswered) {
    host::sim::setSerialPortCount(1);
    HFILE h = openCom1();
    // B0 04 is 0x04B0, or 1200. The rate and line settings read back below also show that the
    // refused requests after these two changed nothing.
    EXPECT_EQ(send(h, ASYNC_SETBAUDRATE, {0xB0, 0x04}), NO_ERROR);
    EXPECT_EQ(send(h, ASYNC_SETLINECTRL, {7, 2, 0, 0}), NO_ERROR);
    EXPECT_EQ(send(h, ASYNC_SETLINECTRL, {9, 0, 0, 0}), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(send(h, ASYNC_SETBAUDRATE, {0xB0}), ERROR_INVALID_PARAMETER);  // short packet
    EXPECT_EQ(send(h, 0x99, {}), ERROR_BAD_COMMAND);
    EXPECT_EQ(DosDevIOCtl(h, IOCTL_POINTINGDEVICE, ASYNC_SETBAUDRATE, nullptr, 0, nullptr, nullptr,
                          0, nullptr),
              ERROR_BAD_COMMAND);
    EXPECT_EQ(setTimeout(h, 5, 0x10), ERROR_INVALID_PARAMETER);  // no read-timeout mode
    // Bit 0 is set in the first mask and clear in the second, which asks for the line to go both
    // up and down.
    EXPECT_EQ(modem(h, 0x01, 0xFE), ERROR_INVALID_PARAMETER);    // raise and drop DTR

    BYTE rate[2] = {0, 0}, line[4] = {0, 0, 0, 0};
    ULONG dataLen = 0;
    ASSERT_EQ(
        DosDevIOCtl(h, IOCTL_ASYNC, ASYNC_GETBAUDRATE, nullptr, 0, nullptr, rate, 2, &dataLen),
        NO_ERROR);
    EXPECT_EQ(rate[0] | (rate[1] << 8), 1200);
    EXPECT_EQ(dataLen, 2u);
    ASSERT_EQ(DosDevIOCtl(h, IOCTL_ASYNC, ASYNC_GETLINECTRL, nullptr, 0, nullptr, line, 4, nullptr),
              NO_ERROR);
    EXPECT_EQ(line[0], 7);
    EXPECT_EQ(line[1], 2);
    EXPECT_EQ(DosDevIOCtl(h, IOCTL_ASYNC, ASYNC_GETLINECTRL, nullptr, 0, nullptr, line, 3, nullptr),
              ERROR_INVALID_PARAMETER);  // data packet too small

    EXPECT_EQ(modem(h, 0x01, 0xFF), NO_ERROR);  // DTR only
    BYTE lines = 0;
    ASSERT_EQ(
        DosDevIOCtl(h, IOCTL_ASYNC, ASYNC_GETMODEMOUTPUT, nullptr, 0, nullptr, &lines, 1, nullptr),
        NO_ERROR);
    EXPECT_EQ(lines, host::MODEM_DTR);

    // The same request succeeded earlier with the same bytes, so the failure can come only from
    // the injected error.
    host::sim::setSerialRequestError(1, ASYNC_SETBAUDRATE, ERROR_GEN_FAILURE);
    EXPECT_EQ(send(h, ASYNC_SETBAUDRATE, {0xB0, 0x04}), ERROR_GEN_FAILURE);

    auto events = host::log::events("serial");
    ASSERT_GE(events.size(), 2u);
    // Entry 0 is the open, which puts the first baud rate request at entry 1 with its parameter
    // bytes in hexadecimal.
    EXPECT_EQ(events[0].data["request"], "open");
    EXPECT_EQ(events[1].data["function"], ASYNC_SETBAUDRATE);
    EXPECT_EQ(events[1].data["params"], "B0 04");
}

TEST_F(SerialPortTest, MouseAnswersWhenDtrAndRtsRise) {
    host::sim::setSerialPortCount(1);
    host::sim::connectSerialMouse(1, {0xFF, 'M'});
    host::sim::setSerialCommError(1, host::COMERR_FRAMING);
    HFILE h = openCom1();
    // Mode 0x16 returns at once with what has arrived. The empty reads below would otherwise wait
    // out a timeout and move the host clock.
    ASSERT_EQ(setTimeout(h, 0, 0x16), NO_ERROR);
    USHORT error = 0;
    EXPECT_EQ(modem(h, 0x02, 0xFF, &error), NO_ERROR);  // RTS alone does not power it
    // Reporting the line error also clears it, so the next modem request gets 0.
    EXPECT_EQ(error, host::COMERR_FRAMING);
    EXPECT_TRUE(readAll(h).empty());
    EXPECT_EQ(modem(h, 0x01, 0xFF, &error), NO_ERROR);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(readAll(h), (std::vector<BYTE>{0xFF, 'M'}));
    EXPECT_EQ(modem(h, 0x03, 0xFF), NO_ERROR);  // still up: no second answer
    EXPECT_TRUE(readAll(h).empty());
    // 0xFC drops both lines. Raising them again is a new power-up with a new answer, whereas
    // repeating 0x03 while they were up was not; hence the count of 2.
    EXPECT_EQ(modem(h, 0x00, 0xFC), NO_ERROR);
    EXPECT_EQ(modem(h, 0x03, 0xFF), NO_ERROR);
    EXPECT_EQ(readAll(h), (std::vector<BYTE>{0xFF, 'M'}));
    EXPECT_EQ(host::sim::serialPortState(1).powerUps, 2);

    BYTE event[2] = {0, 0};
    ASSERT_EQ(
        DosDevIOCtl(h, IOCTL_ASYNC, ASYNC_GETCOMMEVENT, nullptr, 0, nullptr, event, 2, nullptr),
        NO_ERROR);
    EXPECT_EQ(event[0], host::COMEVENT_CHAR_RECEIVED);
}

TEST_F(SerialPortTest, ReadTimeoutsAndTheScript) {
    host::sim::setSerialPortCount(1);
    host::sim::connectSerialMouse(1);
    // The script is queued before the port is open, but its timing starts at power-up: the packet
    // comes after the settle time and the three raw bytes 300 ms later.
    host::sim::queueSerialPacket(1, true, false, -1, 1);
    host::sim::queueSerialPause(1, 300);
    host::sim::queueSerialBytes(1, {0x4C, 0x00, 0x3E});
    HFILE h = openCom1();
    ASSERT_EQ(setTimeout(h, 0, 0x16), NO_ERROR);
    ASSERT_EQ(modem(h, 0x03, 0xFF), NO_ERROR);
    // Host time stands still between reads, so this is the moment of power-up, and later
    // differences are exactly the time spent waiting.
    ULONG up = host::clock::now();
    EXPECT_EQ(readAll(h), (std::vector<BYTE>{'M'}));  // no-wait: what is there

    // In this mode a read ends as soon as something arrives. That is why the packet and the bytes
    // after the pause come from separate reads, although the buffer has room for both.
    ASSERT_EQ(setTimeout(h, 100, 0x14), NO_ERROR);  // wait for something
    EXPECT_EQ(readAll(h), (std::vector<BYTE>{0x63, 0x3F, 0x01}));
    EXPECT_EQ(host::clock::now() - up, host::sim::SERIAL_MOUSE_SETTLE_MILLIS);
    EXPECT_EQ(readAll(h), (std::vector<BYTE>{0x4C, 0x00, 0x3E}));
    EXPECT_EQ(host::clock::now() - up, host::sim::SERIAL_MOUSE_SETTLE_MILLIS + 300);

    // Nothing more: a timeout of n waits n + 1 hundredths.
    ULONG before = host::clock::now();
    EXPECT_TRUE(readAll(h).empty());
    // 100 becomes 101 hundredths, or 1010 ms. The zero timeout below still waits one hundredth, 10
    // ms.
    EXPECT_EQ(host::clock::now() - before, 1010u);
    ASSERT_EQ(setTimeout(h, 0, 0x14), NO_ERROR);
    before = host::clock::now();
    EXPECT_TRUE(readAll(h).empty());
    EXPECT_EQ(host::clock::now() - before, 10u);

    // A normal read waits for the whole buffer.
    ASSERT_EQ(setTimeout(h, 10, 0x12), NO_ERROR);
    host::sim::queueSerialBytes(1, {1});
    host::sim::queueSerialPause(1, 50);
    host::sim::queueSerialBytes(1, {2});
    BYTE two[2];
    ULONG got = 0;
    ASSERT_EQ(DosRead(h, two, 2, &got), NO_ERROR);
    EXPECT_EQ(got, 2u);

    host::sim::setSerialReadError(1, ERROR_GEN_FAILURE);
    EXPECT_EQ(DosRead(h, two, 2, &got), ERROR_GEN_FAILURE);
}

TEST_F(SerialPortTest, ClosingDropsTheLinesAndTheMouse) {
    host::sim::setSerialPortCount(1);
    host::sim::connectSerialMouse(1);
    HFILE h = openCom1();
    ASSERT_EQ(modem(h, 0x03, 0xFF), NO_ERROR);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    // The handle is already closed; the next openCom1 puts the new one on the list.
    opened.clear();
    EXPECT_EQ(host::sim::serialPortState(1).modemLines, 0);
    h = openCom1();
    ASSERT_EQ(setTimeout(h, 0, 0x16), NO_ERROR);
    EXPECT_TRUE(readAll(h).empty());  // the old answer went with the old open
    ASSERT_EQ(modem(h, 0x03, 0xFF), NO_ERROR);
    EXPECT_EQ(readAll(h), (std::vector<BYTE>{'M'}));
}

// The first byte is 0x40 plus 0x20 for left, 0x10 for right, the top two bits of y shifted left by
// two and the top two bits of x. The other bytes hold the low six bits of x and y. For -1 and 1
// with left down, 0x40 + 0x20 + 3 is 0x63, followed by 3F and 01. Motion is clamped to a signed
// byte first: 500 becomes 127 and -500 becomes -128, which gives 59 3F 00.
TEST(SerialPacket, EncodesTheTwoButtonFormat) {
    EXPECT_EQ(host::sim::serialMousePacket(true, false, -1, 1),
              (std::array<BYTE, 3>{0x63, 0x3F, 0x01}));
    EXPECT_EQ(host::sim::serialMousePacket(false, false, 0, -2),
              (std::array<BYTE, 3>{0x4C, 0x00, 0x3E}));
    EXPECT_EQ(host::sim::serialMousePacket(false, true, 500, -500),
              (std::array<BYTE, 3>{0x59, 0x3F, 0x00}));
}

TEST(SerialBackends, EachPortMapsToItsDevice) {
    ::unsetenv("AMBIDEX_COM3");
    // Without an override, port n maps to ttyS number n - 1. The environment variable takes
    // precedence, and it is unset before and after because it belongs to the whole process.
    EXPECT_EQ(host::serialDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(host::serialDevicePath(9), "/dev/ttyS8");
    ::setenv("AMBIDEX_COM3", "/dev/ttyUSB0", 1);
    EXPECT_EQ(host::serialDevicePath(3), "/dev/ttyUSB0");
    ::unsetenv("AMBIDEX_COM3");
}

TEST(SerialBackends, RealHostCountsUpToTheLastPortThatExists) {
    host::HostConfig real;
    real.simulated = false;
    host::setHostConfig(real);
    ::setenv("AMBIDEX_COM1", "/nonexistent/port", 1);
    ::setenv("AMBIDEX_COM4", "/dev/null", 1);
    // All nine names are overridden so that the ports of the machine running the test cannot
    // change the count.
    for (int n = 5; n <= 9; ++n)
        ::setenv(("AMBIDEX_COM" + std::to_string(n)).c_str(), "/nonexistent/port", 1);
    ::setenv("AMBIDEX_COM2", "/nonexistent/port", 1);
    ::setenv("AMBIDEX_COM3", "/nonexistent/port", 1);
    host::installSerialPorts();
    BYTE ports = 0;
    ASSERT_EQ(DosDevConfig(&ports, DEVINFO_RS232), NO_ERROR);
    // The count is the highest port number that exists, not how many exist: COM1 to COM3 are
    // missing, yet COM4 makes it 4.
    EXPECT_EQ(ports, 4);
    HFILE h = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen("COM1", &h, &action, 0, 0, kOpenFlags, kOpenMode, nullptr),
              ERROR_FILE_NOT_FOUND);
    // Something that is there but is no serial port.
    EXPECT_EQ(DosOpen("COM4", &h, &action, 0, 0, kOpenFlags, kOpenMode, nullptr),
              ERROR_FILE_NOT_FOUND);
}

TEST(SerialBackends, ErrnoMapsToHostErrors) {
    const std::pair<int, APIRET> cases[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND},    {ENXIO, ERROR_FILE_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},     {EPERM, ERROR_ACCESS_DENIED},
        {EBUSY, ERROR_SHARING_VIOLATION},  {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
        {EINVAL, ERROR_INVALID_PARAMETER}, {ENOTTY, ERROR_BAD_COMMAND},
        {EIO, ERROR_GEN_FAILURE},          {EBADF, ERROR_INVALID_HANDLE},
    };
    // The errno value is printed on a mismatch, because the loop gives the same line for every
    // row.
    for (auto [error, rc] : cases)
        EXPECT_EQ(host::errnoToApiret(error), rc) << error;
}
