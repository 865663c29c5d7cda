// The driver over a real terminal device: a pseudo-terminal stands in for the port, and a
// mouse on the test's side of it answers and sends packets. A pseudo-terminal has no modem
// lines, so the driver cannot wake the mouse through DTR and RTS: the mouse answers when
// the driver is listening for it (after its 300 ms drain pause), as it would when powered.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/devices/serial_ports.h"
#include "host/host_config.h"
#include "host/kernel.h"
#include "host/kernel/clock_test_api.h"
#include "host/sim/serial_mouse.h"
#include "tests/input/serial_mouse_fixture.h"

using namespace std::chrono_literals;
using serial_test::Args;
using serial_test::RecordingMouse;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

class PseudoTerminal {
  public:
    PseudoTerminal() {
        int slave = -1;
        char name[256] = {};
        if (openpty(&master_, &slave, name, nullptr, nullptr) == 0) {
            path_ = name;
            ::close(slave);  // the driver opens it by name
        }
    }
    ~PseudoTerminal() { hangUp(); }
    void hangUp() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }
    int master() const { return master_; }
    const std::string& path() const { return path_; }

    // Waits until the port's speed is set to 1200 baud.
    bool waitForLineSetUp() {
        for (int i = 0; i < 2000; ++i) {
            termios t;
            if (tcgetattr(master_, &t) == 0 && cfgetospeed(&t) == B1200)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    void send(std::initializer_list<BYTE> bytes) {
        std::string data(bytes.begin(), bytes.end());
        ASSERT_EQ(::write(master_, data.data(), data.size()), ssize_t(data.size()));
    }

  private:
    int master_ = -1;
    std::string path_;
};

class PseudoTerminalPort : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(pty.path().empty());
        ::setenv("AMBIDEX_COM2", pty.path().c_str(), 1);
        host::setHostConfig({});  // simulated host; COM2 is real all the same
        host::sim::resetSerialPorts();
        host::installSerialPorts();
    }
    void TearDown() override { ::unsetenv("AMBIDEX_COM2"); }

    PseudoTerminal pty;
};

}  // namespace

TEST_F(PseudoTerminalPort, CountsAsAPortOnTheSimulatedHost) {
    BYTE ports = 0;
    ASSERT_EQ(DosDevConfig(&ports, DEVINFO_RS232), NO_ERROR);
    EXPECT_EQ(ports, 2);
}

TEST_F(PseudoTerminalPort, DriverAttachesAndDecodesRealPackets) {
    std::atomic<bool> lineSetUp{false};
    std::thread mouseSide([&] {
        if (!pty.waitForLineSetUp())
            return;
        lineSetUp = true;
        // Inside the driver's listening window: after the 300 ms pause and drain, within
        // the 210 ms it waits for the answer.
        std::this_thread::sleep_for(400ms);
        pty.send({'M'});
        std::this_thread::sleep_for(200ms);
        pty.send({0x63, 0x3F, 0x01});
        std::this_thread::sleep_for(30ms);
        pty.send({0x4C, 0x00, 0x3E});
    });

    RecordingMouse mouse(Args{"/C2"});
    CaptureStdout();
    int attached = mouse.Attach();
    std::string setUp = GetCapturedStdout();
    if (attached) {
        mouse.stopAfter = 2;
        mouse.Track();
    }
    mouseSide.join();

    ASSERT_TRUE(lineSetUp);
    // The pseudo-terminal keeps 8 data bits and has no modem lines: each refusal is
    // reported and the set-up goes on.
    EXPECT_EQ(setUp,
              "SerialMouse::Init Error ASYNC_SETLINECTRL.  rc=87\n"
              "SerialMouse::Init Error ASYNC_SETMODEMCTRL 1.  rc=22\n"
              "SerialMouse::Init Error ASYNC_SETMODEMCTRL 2.  rc=22\n"
              "Ambidex: Successfully Attached to COM2\n");
    ASSERT_EQ(attached, 1);
    ASSERT_EQ(mouse.passes.size(), 2u);
    EXPECT_EQ(mouse.passes[0].left, 1u);
    EXPECT_EQ(mouse.passes[0].dx, -1);
    EXPECT_EQ(mouse.passes[0].dy, 1);
    EXPECT_EQ(mouse.passes[0].state, EVENT_MOTION | EVENT_PRESSED1);
    EXPECT_EQ(mouse.passes[1].left, 0u);
    EXPECT_EQ(mouse.passes[1].dy, -2);
    EXPECT_EQ(mouse.passes[1].state & EVENT_RELEASED1, EVENT_RELEASED1);
    EXPECT_EQ(mouse.posY, -1);

    termios t;
    ASSERT_EQ(tcgetattr(pty.master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B1200));
}

TEST_F(PseudoTerminalPort, SecondOpenIsASharingViolation) {
    HFILE first = 0, second = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen("COM2", &first, &action, 0, 0, 0x0001, 0x2012, nullptr), NO_ERROR);
    EXPECT_EQ(DosOpen("COM2", &second, &action, 0, 0, 0x0001, 0x2012, nullptr),
              ERROR_SHARING_VIOLATION);
    EXPECT_EQ(DosClose(first), NO_ERROR);
    ASSERT_EQ(DosOpen("COM2", &second, &action, 0, 0, 0x0001, 0x2012, nullptr), NO_ERROR);
    EXPECT_EQ(DosClose(second), NO_ERROR);
}

TEST_F(PseudoTerminalPort, ReadsHonourTheTimeoutModes) {
    HFILE port = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen("COM2", &port, &action, 0, 0, 0x0001, 0x2012, nullptr), NO_ERROR);
    auto setTimeout = [&](USHORT hundredths, BYTE flags) {
        BYTE dcb[11] = {200, 0, BYTE(hundredths), BYTE(hundredths >> 8), 0, 0, flags, 0, 0, 0, 0};
        return DosDevIOCtl(port, IOCTL_ASYNC, ASYNC_SETDCBINFO, dcb, sizeof dcb, nullptr, nullptr,
                           0, nullptr);
    };
    BYTE buffer[256];
    ULONG got = 99;

    ASSERT_EQ(setTimeout(0, 0x16), NO_ERROR);  // no-wait
    EXPECT_EQ(DosRead(port, buffer, sizeof buffer, &got), NO_ERROR);
    EXPECT_EQ(got, 0u);

    ASSERT_EQ(setTimeout(100, 0x14), NO_ERROR);  // wait for something, up to a second
    std::thread later([&] {
        std::this_thread::sleep_for(50ms);
        pty.send({1, 2, 3});
    });
    EXPECT_EQ(DosRead(port, buffer, sizeof buffer, &got), NO_ERROR);
    later.join();
    ASSERT_GE(got, 1u);
    EXPECT_EQ(buffer[0], 1);

    ASSERT_EQ(setTimeout(1, 0x14), NO_ERROR);  // 20 ms, nothing comes
    ULONG before = host::clock::now();
    while (DosRead(port, buffer, sizeof buffer, &got) == NO_ERROR && got > 0) {
    }
    EXPECT_EQ(got, 0u);
    EXPECT_GE(host::clock::now() - before, 20u);

    // Once the far end is gone, a read is an error instead of an endless run of timeouts.
    pty.hangUp();
    EXPECT_EQ(DosRead(port, buffer, sizeof buffer, &got), ERROR_GEN_FAILURE);
    EXPECT_EQ(DosClose(port), NO_ERROR);
}
