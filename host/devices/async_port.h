// The serial ports COM1..COM9 as host devices. One AsyncPort per open handle decodes the
// category 1 (IOCTL_ASYNC) requests and the port's read timeouts; what the port is
// connected to (a termios device, the simulated serial mouse) is a SerialLine behind it.
#pragma once

#include <memory>
#include <string>

#include "host/devices.h"
#include "host/types.h"

namespace host {

// Modem-control lines in the on/off masks and the modem-output byte.
constexpr BYTE MODEM_DTR = 0x01;
constexpr BYTE MODEM_RTS = 0x02;

// Read-timeout processing in the DCB's timeout flags (bits 1-2).
constexpr BYTE DCB_READ_TIMEOUT_MASK = 0x06;
constexpr BYTE DCB_NORMAL_READ = 0x02;
constexpr BYTE DCB_WAIT_FOR_SOMETHING = 0x04;
constexpr BYTE DCB_NO_WAIT_READ = 0x06;

// Communication-error word bits (ASYNC_SETMODEMCTRL's data packet, ASYNC_GETCOMMERROR).
constexpr USHORT COMERR_RECEIVE_QUEUE_OVERRUN = 0x0001;
constexpr USHORT COMERR_HARDWARE_OVERRUN = 0x0002;
constexpr USHORT COMERR_PARITY = 0x0004;
constexpr USHORT COMERR_FRAMING = 0x0008;

// Communication-event word bit: a character arrived since the last ASYNC_GETCOMMEVENT.
constexpr USHORT COMEVENT_CHAR_RECEIVED = 0x0001;

struct LineControl {
    BYTE dataBits;   // 5..8
    BYTE parity;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    BYTE stopBits;   // 0 one, 1 one and a half, 2 two
    BYTE sendBreak;  // 1 while a break is sent
};
static_assert(sizeof(LineControl) == 4);

#pragma pack(push, 1)
struct DcbInfo {
    USHORT writeTimeout;  // hundredths of a second
    USHORT readTimeout;   // hundredths of a second
    BYTE handshakeFlags;
    BYTE flowReplaceFlags;
    BYTE timeoutFlags;
    BYTE errorReplacement;
    BYTE breakReplacement;
    BYTE xonChar;
    BYTE xoffChar;
};
#pragma pack(pop)
static_assert(sizeof(DcbInfo) == 11);

enum class ReadMode {
    normal,            // until the buffer is full or the timeout passes
    waitForSomething,  // as soon as anything arrived, or when the timeout passes
    noWait,            // what has arrived already
};

// What one open port is connected to. Results are host error codes.
class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // A backend may refuse a whole request before it is decoded (the simulated port does,
    // when a test asks it to); NO_ERROR lets it through.
    virtual APIRET refuse(ULONG /*function*/) { return NO_ERROR; }
    virtual APIRET setBaudRate(ULONG rate) = 0;
    virtual APIRET baudRate(ULONG* rate) = 0;
    virtual APIRET setLineControl(const LineControl& line) = 0;
    virtual APIRET lineControl(LineControl* line) = 0;
    // A line is raised where onMask has a 1 bit and dropped where offMask has a 0 bit.
    virtual APIRET setModemControl(BYTE onMask, BYTE offMask) = 0;
    virtual APIRET modemOutput(BYTE* lines) = 0;
    // Errors since the last call, as a communication-error word; the call clears them.
    virtual APIRET takeCommError(USHORT* error) = 0;
    virtual APIRET commStatus(BYTE* status) = 0;
    virtual APIRET lineStatus(BYTE* status) = 0;
    // waitMillis is host time; noWait ignores it.
    virtual APIRET receive(BYTE* buffer, ULONG cb, ULONG* actual, ReadMode mode,
                           ULONG waitMillis) = 0;
};

// The device behind one COM handle.
class AsyncPort : public Device {
  public:
    AsyncPort(std::string name, std::unique_ptr<SerialLine> line);
    ~AsyncPort() override;

    APIRET read(void* buffer, ULONG cb, ULONG* actual) override;
    APIRET ioctl(ULONG category, ULONG function, void* params, ULONG paramMax, ULONG* paramLen,
                 void* data, ULONG dataMax, ULONG* dataLen) override;

    // The wait a DosRead makes for a DCB read timeout: a timeout of n waits n + 1
    // hundredths, so that 0 still catches a byte already on the wire.
    static ULONG readWaitMillis(USHORT readTimeout) { return (ULONG{readTimeout} + 1) * 10; }

  private:
    APIRET dispatch(ULONG function, const BYTE* params, ULONG paramMax, BYTE* data, ULONG dataMax,
                    ULONG* dataLen);

    std::string name_;
    std::unique_ptr<SerialLine> line_;
    DcbInfo dcb_;
    USHORT events_ = 0;
};

// The DosOpen flags and mode a serial port accepts: open an existing device, read and
// write access. Returns ERROR_INVALID_PARAMETER for anything else.
APIRET checkSerialOpen(ULONG openFlags, ULONG openMode);
// True when the open mode keeps every other open of the port out.
bool serialOpenIsExclusive(ULONG openMode);

}  // namespace host
