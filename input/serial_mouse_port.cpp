// Finding, opening and setting up the serial mouse's port.
#include <cstdio>
#include <string>

#include "host/devices/serial_ports.h"
#include "host/kernel.h"
#include "input/serial_mouse.h"

namespace {

constexpr ULONG SERIAL_OPEN_FLAGS = OPEN_ACTION_OPEN_IF_EXISTS;
// The port is held exclusively while open, and host errors come back as return codes instead of
// going to the system's error handler.
constexpr ULONG SERIAL_OPEN_MODE =
    OPEN_FLAGS_FAIL_ON_ERROR | OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE;

// What the mouse answers when DTR and RTS rise, and what Init gives when nothing came.
constexpr BYTE MOUSE_ID = 'M';
// Its value, 0x21, has no top bit, so the 7-bit mask at the end of Init leaves it intact.
constexpr BYTE NO_ANSWER_ID = '!';
constexpr BYTE ID_PREFIX = 0xFF;

// Ioctl with a parameter packet only or a data packet only, as every serial request is.
APIRET sendRequest(HFILE port, ULONG function, void* params, ULONG paramLen) {
    return DosDevIOCtl(port, IOCTL_ASYNC, function, params, paramLen, nullptr, nullptr, 0, nullptr);
}

APIRET queryRequest(HFILE port, ULONG function, void* data, ULONG dataLen) {
    return DosDevIOCtl(port, IOCTL_ASYNC, function, nullptr, 0, nullptr, data, dataLen, nullptr);
}

}  // namespace

// Tries the requested port alone, or each port the host counts until one answers as a mouse. On
// success the port stays open for the read loop.
int SerialMouse::Attach() {
    // Stays 0 if the query fills in nothing, and the scan then tries no port.
    BYTE ports = 0;
    DosDevConfig(&ports, DEVINFO_RS232);
    LONG result = PORT_UNIDENTIFIED;
    if (requestedPort != 0) {
        result = OpenPort(static_cast<int>(requestedPort));
    } else {
        // Keeps OpenPort quiet about each port that fails; one message below covers the whole
        // scan.
        scanning = 1;
        for (int port = 1; port <= ports; ++port) {
            result = OpenPort(port);
            if (result == PORT_ATTACHED)
                break;
            // OpenPort overwrites portHandle without closing it, so a port that opened but showed
            // no mouse must be closed before the next try.
            ClosePort();
        }
        scanning = 0;
        requestedPort = 0;
    }
    if (result != PORT_ATTACHED) {
        if (requestedPort != 0)
            std::printf("Ambidex: Unable to detect mouse on %s\n", portName);
        else
            std::printf("Ambidex: Unable to detect mouse on COM1 thru COM%d\n", ports);
    } else if (!quiet) {
        std::printf("Ambidex: Successfully Attached to %s\n", portName);
    }
    std::fflush(stdout);
    return result == PORT_ATTACHED ? 1 : 0;
}

// Opens one port and asks what is attached. The result is also left in portStatus: a host error
// with no handle, or PORT_UNIDENTIFIED or PORT_ATTACHED with the port still open. An earlier port
// must already be closed.
LONG SerialMouse::OpenPort(int port) {
    portName[0] = 'C';
    portName[1] = 'O';
    portName[2] = 'M';
    // The name has room for one digit, so port must be 1 to 9; 3 gives COM3.
    portName[3] = static_cast<char>('0' + port);
    portName[4] = '\0';
    portHandle = 0;
    ULONG action = 0;
    APIRET rc =
        DosOpen(portName, &portHandle, &action, 0, 0, SERIAL_OPEN_FLAGS, SERIAL_OPEN_MODE, nullptr);
    if (rc != NO_ERROR) {
        if (!scanning) {
            // The host knows which device stands behind the port and what the system said.
            std::string why = host::serialOpenFailure(portName);
            std::printf("Ambidex: Error opening port: %s  rc=%d%s\n", portName,
                        static_cast<int>(rc), why.empty() ? "" : ("  (" + why + ")").c_str());
            std::fflush(stdout);
        }
        // Zero makes a later ClosePort skip DosClose.
        portHandle = 0;
        portStatus = static_cast<LONG>(rc);
        return portStatus;
    }
    portStatus = PORT_UNIDENTIFIED;
    BYTE id = Init();
    if (id == MOUSE_ID) {
        portStatus = PORT_ATTACHED;
        return PORT_ATTACHED;
    }
    if (!scanning) {
        if (id == NO_ANSWER_ID)
            std::printf("Ambidex: No mouse detected on port: %s\n", portName);
        else
            std::printf("Ambidex: Unrecognized device on port: %s Device Id='%c' 0x%2X\n", portName,
                        id, id);
        std::fflush(stdout);
    }
    portStatus = PORT_UNIDENTIFIED;
    return PORT_UNIDENTIFIED;
}

namespace {

// Raises and drops DTR and RTS; step names the attempt in the messages.
void setModemLines(HFILE port, BYTE onMask, BYTE offMask, int step) {
    BYTE masks[2] = {onMask, offMask};
    BYTE error[2] = {0, 0};
    APIRET rc = DosDevIOCtl(port, IOCTL_ASYNC, ASYNC_SETMODEMCTRL, masks, sizeof masks, nullptr,
                            error, sizeof error, nullptr);
    // The error word arrives low byte first. A failed call or a nonzero word is only printed, and
    // Init carries on.
    USHORT word = static_cast<USHORT>(error[0] | (error[1] << 8));
    if (rc != NO_ERROR)
        std::printf("SerialMouse::Init Error ASYNC_SETMODEMCTRL %d.  rc=%d\n", step,
                    static_cast<int>(rc));
    else if (word != 0)
        std::printf("SerialMouse::Init ComError ASYNC_SETMODEMCTRL %d.  Err=%d\n", step, word);
    std::fflush(stdout);
}

}  // namespace

// Needs an open portHandle. Returns the identification with its top bit cleared, or NO_ANSWER_ID,
// and OpenPort compares that with MOUSE_ID.
BYTE SerialMouse::Init() {
    // Every step is tried even when an earlier one failed: a port that refuses one
    // setting may still carry a mouse that answers.
    BYTE rate[2] = {1200 & 0xFF, 1200 >> 8};
    // The rate goes low byte first: 1200 is 0x04B0, sent as B0 04.
    APIRET rc = sendRequest(portHandle, ASYNC_SETBAUDRATE, rate, sizeof rate);
    if (rc != NO_ERROR)
        std::printf("SerialMouse::Init Error ASYNC_SETBAUDRATE.  rc=%d\n", static_cast<int>(rc));
    BYTE line[4] = {7, 0, 0, 0};  // 7 data bits, no parity, one stop bit, no break
    rc = sendRequest(portHandle, ASYNC_SETLINECTRL, line, sizeof line);
    if (rc != NO_ERROR)
        std::printf("SerialMouse::Init Error ASYNC_SETLINECTRL.  rc=%d\n", static_cast<int>(rc));
    std::fflush(stdout);
    SetDCBInfo(5);

    // Power the mouse off, let it go quiet, forget what it said, then power it up: it
    // answers with its identification.
    setModemLines(portHandle, 0x00, 0xFC, 1);
    DosSleep(300);
    BYTE discarded = 0;
    // ReadByte empties its shared read-ahead buffer before it touches the port, so without this
    // loop bytes left from an earlier port could pass for the identification. A timeout or an
    // error ends it.
    while (ReadByte(&discarded, -1) == 0) {
    }
    // The on mask 0x03 raises both lines; the off mask 0xFC above cleared the same two low bits.
    setModemLines(portHandle, 0x03, 0xFF, 2);

    BYTE id = 0;
    LONG result = ReadByte(&id, 20);
    if (result != 0) {
        if (debugLevel != 0)
            DumpStatus();
        id = NO_ANSWER_ID;
    } else {
        BYTE second = 0;
        // The second byte is read whatever the first was, but counts only after 0xFF: FF 4D gives
        // 'M', while 4D 33 keeps 'M' and drops the 33.
        result = ReadByte(&second, 0);
        if (result == 0 && id == ID_PREFIX)
            id = second;
    }
    // A set top bit does not hide a mouse: 0xCD becomes 0x4D, 'M'.
    id &= 0x7F;
    if (debugLevel != 0) {
        std::printf("SerialMouse::Init ReadByte Id Data=\"%c\" (%d)  rc=%d\n", id, id,
                    static_cast<int>(result));
        std::fflush(stdout);
    }
    return id;
}

APIRET SerialMouse::SetDCBInfo(LONG timeout) {
    constexpr USHORT writeTimeout = 200;
    // Negative timeouts become 0 and large ones are capped at 65535 to fit two bytes; 300 is
    // 0x012C and goes out as 2C 01.
    USHORT readWait = timeout < 0 ? 0 : timeout > 0xFFFF ? 0xFFFF : static_cast<USHORT>(timeout);
    // Extended hardware buffering on; no-wait reads for -1, else wait for something.
    BYTE flags = timeout == -1 ? 0x16 : 0x14;
    BYTE dcb[11] = {writeTimeout & 0xFF,
                    writeTimeout >> 8,
                    static_cast<BYTE>(readWait & 0xFF),
                    static_cast<BYTE>(readWait >> 8),
                    0,
                    0,
                    flags,
                    0,
                    0,
                    0,
                    0};
    APIRET rc = sendRequest(portHandle, ASYNC_SETDCBINFO, dcb, sizeof dcb);
    if (rc != NO_ERROR) {
        std::printf("SerialMouse::SetDCBInfo Error ASYNC_SETDCBINFO.  rc=%d\n",
                    static_cast<int>(rc));
        std::fflush(stdout);
    } else {
        // Recorded only on success, so after a failure ReadByte tries the same timeout again. The
        // uncapped value is kept because ReadByte compares it with what its caller asks for.
        readTimeout = timeout;
    }
    return rc;
}

// Init calls this when no identification arrives and ReadByte after a host error, both only with
// debugging on. The queries are independent, so one failure does not stop the rest.
void SerialMouse::DumpStatus() {
    std::printf("Dumping Status of: %s\n", portName);

    BYTE line[4] = {0, 0, 0, 0};
    APIRET rc = queryRequest(portHandle, ASYNC_GETLINECTRL, line, sizeof line);
    if (rc != NO_ERROR)
        line[0] = line[1] = line[2] = line[3] = 0;
    std::printf("   ASYNC_GETLINECTRL    rc=%4d  Bits=%d Parity=%d Stop=%d Brk=%d\n",
                static_cast<int>(rc), line[0], line[1], line[2], line[3]);

    BYTE rate[2] = {0, 0};
    rc = queryRequest(portHandle, ASYNC_GETBAUDRATE, rate, sizeof rate);
    // A failed query shows rate 0, and the printed rc tells it from a real answer.
    int baud = rc == NO_ERROR ? rate[0] | (rate[1] << 8) : 0;
    std::printf("   ASYNC_GETBAUDRATE    rc=%4d  rate=%d\n", static_cast<int>(rc), baud);

    struct ByteQuery {
        ULONG function;
        const char* format;
    };
    // Each format must take rc and then the value, because the loop passes those two for every
    // entry.
    const ByteQuery queries[] = {
        {ASYNC_GETCOMMSTATUS, "   ASYNC_GETCOMMSTATUS  rc=%4d  stat=0x%02X\n"},
        {ASYNC_GETLINESTATUS, "   ASYNC_GETLINESTATUS  rc=%4d  stat=0x%02X\n"},
        {ASYNC_GETMODEMOUTPUT, "   ASYNC_GETMODEMOUTPUT rc=%4d  stat=0x%02X\n"},
        {ASYNC_GETCOMMERROR, "   ASYNC_GETCOMMERROR   rc=%4d  stat=0x%02X\n"},
    };
    for (const auto& query : queries) {
        BYTE value = 0;
        rc = queryRequest(portHandle, query.function, &value, sizeof value);
        std::printf(query.format, static_cast<int>(rc), rc == NO_ERROR ? value : 0);
    }

    BYTE event[2] = {0, 0};
    rc = queryRequest(portHandle, ASYNC_GETCOMMEVENT, event, sizeof event);
    // Low byte first: 34 12 prints as 0x1234.
    int word = rc == NO_ERROR ? event[0] | (event[1] << 8) : 0;
    std::printf("   ASYNC_GETCOMMEVENT   rc=%4d  stat=0x%04X\n", static_cast<int>(rc), word);
    std::fflush(stdout);
}
