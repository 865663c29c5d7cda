// Finding the mouse: the scan, a requested port, identification, line set-up and its
// failures.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/devices/serial_ports.h"
#include "tests/input/serial_mouse_fixture.h"

using namespace serial_test;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Attaches a device object to simulated COM ports and checks the return value, the status, the
// printed text and the requests that reached the port. Tables cover port choice, identification
// bytes and failing set-up requests; each row resets the ports and rebuilds its own scene, so no
// row depends on the one before. Some tests go through Attach, which adds the closing success or
// failure line, while others call OpenPort and see only the messages for that one port. The last
// test swaps the simulation for real device paths.
struct AttachCase {
    const char* rule;
    int ports;
    int mousePort;  // 0: none
    std::vector<BYTE> id;
    int unopenable;  // 0: none
    Args args;
    int attached;
    LONG status;
    const char* out;
};

}  // namespace

TEST_F(SerialMouseTest, AttachScansOrOpensTheRequestedPort) {
    const std::vector<AttachCase> cases = {
        {"scan skips a port that will not open, silently",
         2,
         2,
         {'M'},
         1,
         Args{},
         1,
         0,
         "Ambidex: Successfully Attached to COM2\n"},
        {"quiet attaches silently", 1, 1, {'M'}, 0, Args{"/Q"}, 1, 0, ""},
        {"no serial port at all",
         0,
         0,
         {},
         0,
         Args{},
         0,
         PORT_CLOSED,
         "Ambidex: Unable to detect mouse on COM1 thru COM0\n"},
        {"scan finds nothing: no per-port messages",
         2,
         0,
         {},
         0,
         Args{},
         0,
         PORT_CLOSED,
         "Ambidex: Unable to detect mouse on COM1 thru COM2\n"},
        {"requested port only",
         3,
         1,
         {'M'},
         0,
         Args{"/C3"},
         0,
         PORT_UNIDENTIFIED,
         "Ambidex: No mouse detected on port: COM3\nAmbidex: Unable to detect mouse on COM3\n"},
        {"requested port missing",
         2,
         1,
         {'M'},
         0,
         Args{"/C3"},
         0,
         LONG{ERROR_FILE_NOT_FOUND},
         "Ambidex: Error opening port: COM3  rc=2\nAmbidex: Unable to detect mouse on COM3\n"},
        {"requested port busy",
         1,
         1,
         {'M'},
         1,
         Args{"-c1"},
         0,
         LONG{ERROR_SHARING_VIOLATION},
         "Ambidex: Error opening port: COM1  rc=32\nAmbidex: Unable to detect mouse on COM1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        host::sim::resetSerialPorts();
        host::sim::setSerialWaitsAdvanceClock(true);
        host::sim::setSerialPortCount(c.ports);
        if (c.mousePort)
            host::sim::connectSerialMouse(c.mousePort, c.id);
        // A positive status does double duty, as the error the simulated open returns and as the
        // portStatus expected afterwards. The busy row injects ERROR_SHARING_VIOLATION and expects
        // it back as rc=32. The row with status 0 falls back to ERROR_ACCESS_DENIED, which must
        // not show because the scan moves on to COM2.
        if (c.unopenable)
            host::sim::setSerialOpenError(c.unopenable,
                                          c.status > 0 ? ULONG(c.status) : ERROR_ACCESS_DENIED);
        CaptureStdout();
        {
            // The inner scope destroys the mouse before the captured text is read, so anything
            // printed while it is torn down is compared too.
            RecordingMouse mouse(c.args);
            EXPECT_EQ(mouse.Attach(), c.attached);
            EXPECT_EQ(mouse.portStatus, c.status);
            // The scanning flag must be down again after success, a failed scan and a requested
            // port alike.
            EXPECT_EQ(mouse.scanning, 0u);
            // A requested port that opened but did not identify stays open; a failed scan
            // leaves nothing open.
            int open = c.status == 0 || c.status == PORT_UNIDENTIFIED ? 1 : 0;
            // Starts from the number of ports that should be open and subtracts those that are, so
            // 0 means a match. For /C3 with a silent COM3, open starts at 1, COM1 and COM2 take
            // off 0 and COM3 takes off 1. With no ports the loop is skipped and open is already 0.
            for (int port = 1; port <= c.ports; ++port)
                open -= host::sim::serialPortState(port).opens;
            EXPECT_EQ(open, 0);
        }
        EXPECT_EQ(GetCapturedStdout(), c.out);
    }
}

TEST_F(SerialMouseTest, ScanLeavesTheRequestedPortAtZero) {
    mouseOnCom1();
    RecordingMouse mouse(Args{});
    CaptureStdout();
    EXPECT_EQ(mouse.Attach(), 1);
    GetCapturedStdout();
    // The port found by the scan shows in portName alone; requestedPort keeps 0, the value that
    // stands for no particular port.
    EXPECT_EQ(mouse.requestedPort, 0u);
    EXPECT_STREQ(mouse.portName, "COM1");
}

TEST_F(SerialMouseTest, IdentificationBytes) {
    struct Case {
        std::vector<BYTE> id;
        LONG result;
        const char* out;
    };
    // Only the low seven bits of a byte count: 0xCD & 0x7F is 0x4D, which is 'M', and a lone 0xFF
    // is reported as 0x7F. The 0xFF rows also show that one wrong byte is not final, since an 'M'
    // right after it still identifies the mouse.
    const Case cases[] = {
        {{'M'}, 0, ""},
        {{0xFF, 'M'}, 0, ""},
        {{'M', '3'}, 0, ""},  // the '3' is read and dropped
        {{0xCD}, 0, ""},      // 7 bits: 'M'
        {{}, PORT_UNIDENTIFIED, "Ambidex: No mouse detected on port: COM1\n"},
        {{'H'},
         PORT_UNIDENTIFIED,
         "Ambidex: Unrecognized device on port: COM1 Device Id='H' 0x48\n"},
        {{0xFF},
         PORT_UNIDENTIFIED,
         "Ambidex: Unrecognized device on port: COM1 Device Id='\x7F' 0x7F\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.id));
        host::sim::resetSerialPorts();
        host::sim::setSerialWaitsAdvanceClock(true);
        mouseOnCom1(c.id);
        RecordingMouse mouse(Args{"/C1"});
        CaptureStdout();
        EXPECT_EQ(mouse.OpenPort(1), c.result);
        EXPECT_EQ(GetCapturedStdout(), c.out);
        EXPECT_EQ(mouse.portStatus, c.result);
        // Holds for the failing rows as well: an unidentified device leaves the port open with DTR
        // and RTS raised, and closing it is a separate step.
        EXPECT_NE(mouse.portHandle, 0u);
        EXPECT_EQ(host::sim::serialPortState(1).modemLines, host::MODEM_DTR | host::MODEM_RTS);
    }
}

TEST_F(SerialMouseTest, InitSetsTheLineUpAndWakesTheMouse) {
    mouseOnCom1();
    host::sim::injectSerialBytes(1, {0x12, 0x34});  // left over from before: drained
    RecordingMouse mouse(Args{"/C1"});
    CaptureStdout();
    ASSERT_EQ(mouse.Attach(), 1);
    GetCapturedStdout();
    // Each entry is the function code followed by its parameter bytes, low byte first: B0 04 is
    // 0x04B0, or 1200. In the 53 entries the third and fourth bytes are the read timeout, so 14 00
    // is 20 hundredths. In the 46 entries the first byte turns lines on and the second is a keep
    // mask: 00 FC clears the two low bits, 03 FF sets them.
    const std::vector<std::string> expected = {
        "41 B0 04",                             // 1200 baud
        "42 07 00 00 00",                       // 7 data bits, no parity, 1 stop bit
        "53 C8 00 05 00 00 00 14 00 00 00 00",  // 5 hundredths, wait for something
        "46 00 FC",                             // DTR and RTS off
        "53 C8 00 00 00 00 00 16 00 00 00 00",  // drain: no-wait reads
        "46 03 FF",                             // DTR and RTS on
        "53 C8 00 14 00 00 00 14 00 00 00 00",  // the answer within 20 hundredths
        "53 C8 00 00 00 00 00 14 00 00 00 00",  // a second byte within 0
    };
    // The whole list is compared, so order matters: the drain sits between lines off and lines on,
    // which keeps the leftover 0x12 and 0x34 from being taken for the mouse's answer.
    EXPECT_EQ(requests(), expected);
    auto port = host::sim::serialPortState(1);
    EXPECT_EQ(port.baudRate, 1200u);
    EXPECT_EQ(port.line.dataBits, 7);
    EXPECT_EQ(port.powerUps, 1);
    // Matches the last 53 request in the list, whose timeout bytes are 00 00.
    EXPECT_EQ(mouse.readTimeout, 0);
}

TEST_F(SerialMouseTest, FailedSetUpRequestsArePrintedAndSetUpGoesOn) {
    struct Case {
        ULONG function;
        APIRET rc;
        const char* out;
        int attached;
    };
    // Failed baud rate or line control requests are only reported, and the attach still succeeds.
    // When both modem control requests fail, the mouse is never woken and no identification
    // arrives, so the attach fails. The rows run with /Q, which shows that it silences the success
    // line but not the errors.
    const Case cases[] = {
        {ASYNC_SETBAUDRATE, ERROR_GEN_FAILURE,
         "SerialMouse::Init Error ASYNC_SETBAUDRATE.  rc=31\n", 1},
        {ASYNC_SETLINECTRL, ERROR_INVALID_PARAMETER,
         "SerialMouse::Init Error ASYNC_SETLINECTRL.  rc=87\n", 1},
        {ASYNC_SETMODEMCTRL, ERROR_BAD_COMMAND,
         "SerialMouse::Init Error ASYNC_SETMODEMCTRL 1.  rc=22\n"
         "SerialMouse::Init Error ASYNC_SETMODEMCTRL 2.  rc=22\n"
         "Ambidex: No mouse detected on port: COM1\n"
         "Ambidex: Unable to detect mouse on COM1\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        host::sim::resetSerialPorts();
        host::sim::setSerialWaitsAdvanceClock(true);
        mouseOnCom1();
        host::sim::setSerialRequestError(1, c.function, c.rc);
        RecordingMouse mouse(Args{"/C1", "/Q"});
        CaptureStdout();
        EXPECT_EQ(mouse.Attach(), c.attached);
        EXPECT_EQ(GetCapturedStdout(), c.out);
    }
}

// Here the request itself succeeds and the trouble is in the error word it hands back. That is
// printed despite /Q, once, for the first of the two modem control requests, and does not stop the
// attach.
TEST_F(SerialMouseTest, CommunicationErrorWordIsReported) {
    mouseOnCom1();
    host::sim::setSerialCommError(1, 0x0002);
    RecordingMouse mouse(Args{"/C1", "/Q"});
    CaptureStdout();
    EXPECT_EQ(mouse.Attach(), 1);
    EXPECT_EQ(GetCapturedStdout(), "SerialMouse::Init ComError ASYNC_SETMODEMCTRL 1.  Err=2\n");
}

// readTimeout must mirror what the port was really told, so it changes only after the request
// succeeds: it stays 0 through the failed call and becomes 100 after the good one.
TEST_F(SerialMouseTest, FailedTimeoutRequestKeepsTheRecordedTimeout) {
    mouseOnCom1();
    RecordingMouse mouse(Args{"/C1", "/Q"});
    CaptureStdout();
    ASSERT_EQ(mouse.Attach(), 1);
    GetCapturedStdout();
    host::sim::setSerialRequestError(1, ASYNC_SETDCBINFO, ERROR_GEN_FAILURE);
    CaptureStdout();
    EXPECT_EQ(mouse.SetDCBInfo(100), ERROR_GEN_FAILURE);
    EXPECT_EQ(GetCapturedStdout(), "SerialMouse::SetDCBInfo Error ASYNC_SETDCBINFO.  rc=31\n");
    EXPECT_EQ(mouse.readTimeout, 0);
    // NO_ERROR lifts the injected failure, so the same call now goes through.
    host::sim::setSerialRequestError(1, ASYNC_SETDCBINFO, NO_ERROR);
    EXPECT_EQ(mouse.SetDCBInfo(100), NO_ERROR);
    EXPECT_EQ(mouse.readTimeout, 100);
}

// The dump comes before the identification result and shows the port as set up: 7 bits, 1200 baud,
// and modem output 0x03, the DTR and RTS bits raised to wake the mouse.
TEST_F(SerialMouseTest, DebugLevelDumpsThePortWhenNothingAnswers) {
    mouseOnCom1({});
    RecordingMouse mouse(Args{"/C1", "/D1"});
    CaptureStdout();
    EXPECT_EQ(mouse.OpenPort(1), PORT_UNIDENTIFIED);
    EXPECT_EQ(GetCapturedStdout(),
              "Dumping Status of: COM1\n"
              "   ASYNC_GETLINECTRL    rc=   0  Bits=7 Parity=0 Stop=0 Brk=0\n"
              "   ASYNC_GETBAUDRATE    rc=   0  rate=1200\n"
              "   ASYNC_GETCOMMSTATUS  rc=   0  stat=0x00\n"
              "   ASYNC_GETLINESTATUS  rc=   0  stat=0x60\n"
              "   ASYNC_GETMODEMOUTPUT rc=   0  stat=0x03\n"
              "   ASYNC_GETCOMMERROR   rc=   0  stat=0x00\n"
              "   ASYNC_GETCOMMEVENT   rc=   0  stat=0x0000\n"
              "SerialMouse::Init ReadByte Id Data=\"!\" (33)  rc=-1\n"
              "Ambidex: No mouse detected on port: COM1\n");
}

TEST_F(SerialMouseTest, DumpStatusShowsZeroForRequestsThatFail) {
    mouseOnCom1();
    RecordingMouse mouse(Args{"/C1", "/Q"});
    CaptureStdout();
    ASSERT_EQ(mouse.Attach(), 1);
    GetCapturedStdout();
    // The rate was set to 1200 during the attach, so rate=0 below proves that a failed request
    // prints zero and not an older value.
    host::sim::setSerialRequestError(1, ASYNC_GETBAUDRATE, ERROR_GEN_FAILURE);
    host::sim::setSerialRequestError(1, ASYNC_GETMODEMOUTPUT, ERROR_BAD_COMMAND);
    CaptureStdout();
    mouse.DumpStatus();
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("   ASYNC_GETBAUDRATE    rc=  31  rate=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   ASYNC_GETMODEMOUTPUT rc=  22  stat=0x00\n"), std::string::npos) << out;
}

TEST_F(SerialMouseTest, ARealPortThatWillNotOpenNamesItsDeviceAndTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"/nonexistent/ttyS2", "rc=2  (/nonexistent/ttyS2: No such file or directory)"},
        {"/dev/null", "rc=2  (/dev/null: not a serial port)"},
    };
    for (const auto& [path, said] : cases) {
        SCOPED_TRACE(path);
        ::setenv("AMBIDEX_COM3", path, 1);
        // Installing again after the variable is set puts COM3 on the path under test. Both paths
        // end in rc=2, one because nothing is there and the other because it is not a serial port,
        // so the text in parentheses tells them apart.
        host::installSerialPorts();
        CaptureStdout();
        {
            RecordingMouse mouse(Args{"/C3"});
            EXPECT_EQ(mouse.Attach(), 0);
        }
        EXPECT_EQ(GetCapturedStdout(), std::string("Ambidex: Error opening port: COM3  ") + said +
                                           "\nAmbidex: Unable to detect mouse on COM3\n");
    }
    ::unsetenv("AMBIDEX_COM3");
    // Repeated once the variable is gone, so that later tests do not inherit the mapping.
    host::installSerialPorts();
}
