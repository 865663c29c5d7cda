/*
 * Turns reads and category 1 requests on one COM handle into calls on the SerialLine behind it.
 * ioctl finds the function in a size table, checks the caller's packets against it, asks the line
 * whether it refuses, and only then has dispatch decode the bytes, so dispatch relies on those
 * checks when it indexes the parameters. Timeouts and the received-character event are kept in the
 * port, not the line: ASYNC_SETDCBINFO sets how later reads wait, and a read sets the event that
 * ASYNC_GETCOMMEVENT hands out and clears.
 */
#include "host/devices/async_port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/event_log.h"

namespace host {
namespace {

std::string hex(const BYTE* bytes, ULONG count) {
    std::string text;
    // Room for the longest piece: a blank, two digits and the terminating zero.
    char pair[4];
    for (ULONG i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// Parameter and data packet sizes per function; 0 where the function takes none.
struct PacketSizes {
    ULONG function;
    ULONG params;
    ULONG data;
};
// These are minimum sizes, so larger packets pass. ASYNC_GETCOMMERROR asks for 1 although it
// yields a word: a one-byte buffer gets the low byte alone. A function without a row here is
// refused before dispatch sees it.
constexpr PacketSizes kPackets[] = {
    {ASYNC_SETBAUDRATE, 2, 0},   {ASYNC_SETLINECTRL, 4, 0},   {ASYNC_SETMODEMCTRL, 2, 2},
    {ASYNC_SETDCBINFO, 11, 0},   {ASYNC_GETBAUDRATE, 0, 2},   {ASYNC_GETLINECTRL, 0, 4},
    {ASYNC_GETCOMMSTATUS, 0, 1}, {ASYNC_GETLINESTATUS, 0, 1}, {ASYNC_GETMODEMOUTPUT, 0, 1},
    {ASYNC_GETCOMMERROR, 0, 1},  {ASYNC_GETCOMMEVENT, 0, 2},
};

const PacketSizes* packetSizes(ULONG function) {
    for (const auto& p : kPackets)
        if (p.function == function)
            return &p;
    return nullptr;
}

// Stores the low byte first, so 0x0102 becomes 02 01. The caller must have room for one byte at
// least; the high byte is dropped when there is no room for it.
void putWord(BYTE* data, ULONG dataMax, USHORT value) {
    data[0] = static_cast<BYTE>(value & 0xFF);
    if (dataMax >= 2)
        data[1] = static_cast<BYTE>(value >> 8);
}

}  // namespace

AsyncPort::AsyncPort(std::string name, std::unique_ptr<SerialLine> line)
    : name_(std::move(name)), line_(std::move(line)) {
    // What a freshly opened port waits: a minute for either direction, normal reads.
    dcb_ = DcbInfo{6000, 6000, 0, 0, DCB_NORMAL_READ, 0, 0, 0x11, 0x13};
}

AsyncPort::~AsyncPort() {
    // The line is torn down before the record is written, so the log shows the close only after
    // the line has gone.
    line_.reset();
    log::record("serial", {{"port", name_}, {"request", "close"}});
}

APIRET AsyncPort::read(void* buffer, ULONG cb, ULONG* actual) {
    if (!actual || (!buffer && cb))
        return ERROR_INVALID_PARAMETER;
    *actual = 0;
    if (cb == 0)
        return NO_ERROR;
    ReadMode mode = ReadMode::normal;
    // The read mode is taken from the DCB at each call, so a new ASYNC_SETDCBINFO takes effect
    // with the next read. A timeout of 6000 reaches the line as (6000 + 1) * 10 = 60010
    // milliseconds.
    switch (dcb_.timeoutFlags & DCB_READ_TIMEOUT_MASK) {
        case DCB_WAIT_FOR_SOMETHING:
            mode = ReadMode::waitForSomething;
            break;
        case DCB_NO_WAIT_READ:
            mode = ReadMode::noWait;
            break;
        default:
            break;
    }
    APIRET rc = line_->receive(static_cast<BYTE*>(buffer), cb, actual, mode,
                               readWaitMillis(dcb_.readTimeout));
    // Judged by the bytes delivered, not by rc: a read that ends in an error after some bytes
    // still counts as an arrival.
    if (*actual)
        events_ |= COMEVENT_CHAR_RECEIVED;
    return rc;
}

APIRET AsyncPort::ioctl(ULONG category, ULONG function, void* params, ULONG paramMax,
                        ULONG* paramLen, void* data, ULONG dataMax, ULONG* dataLen) {
    APIRET rc = NO_ERROR;
    ULONG written = 0;
    const PacketSizes* sizes = category == IOCTL_ASYNC ? packetSizes(function) : nullptr;
    if (!sizes) {
        rc = ERROR_BAD_COMMAND;
    } else if (paramMax < sizes->params || (sizes->params && !params) || dataMax < sizes->data ||
               (sizes->data && !data)) {
        rc = ERROR_INVALID_PARAMETER;
    } else if ((rc = line_->refuse(function)) == NO_ERROR) {
        rc = dispatch(function, static_cast<const BYTE*>(params), paramMax,
                      static_cast<BYTE*>(data), dataMax, &written);
    }
    // Both lengths are reported on failure too: the parameter length is then 0, and the data
    // length is whatever dispatch had set, 0 if it never ran.
    if (paramLen)
        *paramLen = sizes && rc == NO_ERROR ? sizes->params : 0;
    if (dataLen)
        *dataLen = written;
    // Only what the caller's packet holds: a short packet is refused, not read past.
    ULONG shown = sizes && params ? std::min(sizes->params, paramMax) : 0;
    log::record("serial", {{"port", name_},
                           {"request", "ioctl"},
                           {"category", category},
                           {"function", function},
                           {"params", hex(static_cast<const BYTE*>(params), shown)},
                           {"data", hex(static_cast<const BYTE*>(data), written)},
                           {"rc", rc}});
    return rc;
}

APIRET AsyncPort::dispatch(ULONG function, const BYTE* params, ULONG, BYTE* data, ULONG dataMax,
                           ULONG* dataLen) {
    APIRET rc = NO_ERROR;
    switch (function) {
        case ASYNC_SETBAUDRATE:
            return line_->setBaudRate(params[0] | (params[1] << 8));
        case ASYNC_SETLINECTRL: {
            LineControl line{params[0], params[1], params[2], params[3]};
            return line_->setLineControl(line);
        }
        case ASYNC_SETMODEMCTRL: {
            // The masks must not contradict each other (raise and drop the same line).
            BYTE on = params[0], off = params[1];
            // A set bit in on raises a line and a clear bit in off drops it. With on 0x01, off
            // 0xFE asks for both on DTR and is refused, while off 0xFF leaves DTR to be raised.
            if ((on & ~off) & (MODEM_DTR | MODEM_RTS))
                return ERROR_INVALID_PARAMETER;
            rc = line_->setModemControl(on, off);
            if (rc == NO_ERROR) {
                USHORT error = 0;
                // The answer packet carries the pending error word, and taking it clears it, so a
                // later ASYNC_GETCOMMERROR does not report the same errors again.
                rc = line_->takeCommError(&error);
                putWord(data, dataMax, error);
                *dataLen = 2;
            }
            return rc;
        }
        case ASYNC_SETDCBINFO: {
            DcbInfo dcb;
            // Copied rather than cast because the caller's bytes need not be aligned; the packed
            // 11-byte struct matches the size checked in the table.
            std::memcpy(&dcb, params, sizeof dcb);
            // Timeout bits of 0 name none of the three read modes. The test comes before the
            // assignment, so a refused block leaves the earlier settings in force.
            if ((dcb.timeoutFlags & DCB_READ_TIMEOUT_MASK) == 0)
                return ERROR_INVALID_PARAMETER;
            dcb_ = dcb;
            return NO_ERROR;
        }
        case ASYNC_GETBAUDRATE: {
            ULONG rate = 0;
            rc = line_->baudRate(&rate);
            if (rc == NO_ERROR) {
                putWord(data, dataMax, static_cast<USHORT>(rate));
                *dataLen = 2;
            }
            return rc;
        }
        case ASYNC_GETLINECTRL: {
            LineControl line{};
            rc = line_->lineControl(&line);
            if (rc == NO_ERROR) {
                std::memcpy(data, &line, sizeof line);
                *dataLen = sizeof line;
            }
            return rc;
        }
        case ASYNC_GETCOMMSTATUS:
        case ASYNC_GETLINESTATUS:
        case ASYNC_GETMODEMOUTPUT: {
            BYTE value = 0;
            rc = function == ASYNC_GETCOMMSTATUS   ? line_->commStatus(&value)
                 : function == ASYNC_GETLINESTATUS ? line_->lineStatus(&value)
                                                   : line_->modemOutput(&value);
            if (rc == NO_ERROR) {
                data[0] = value;
                *dataLen = 1;
            }
            return rc;
        }
        case ASYNC_GETCOMMERROR: {
            USHORT error = 0;
            rc = line_->takeCommError(&error);
            if (rc == NO_ERROR) {
                putWord(data, dataMax, error);
                *dataLen = dataMax >= 2 ? 2 : 1;
            }
            return rc;
        }
        case ASYNC_GETCOMMEVENT:
            putWord(data, dataMax, events_);
            // Reading the events consumes them: a second request with no read in between answers
            // 0.
            events_ = 0;
            *dataLen = 2;
            return NO_ERROR;
        default:
            return ERROR_BAD_COMMAND;
    }
}

APIRET checkSerialOpen(ULONG openFlags, ULONG openMode) {
    if (openFlags != OPEN_ACTION_OPEN_IF_EXISTS)
        return ERROR_INVALID_PARAMETER;
    // The low three bits hold the access mode; sharing and other bits are not examined here.
    if ((openMode & 0x7) != OPEN_ACCESS_READWRITE && (openMode & 0x7) != OPEN_ACCESS_READONLY &&
        (openMode & 0x7) != OPEN_ACCESS_WRITEONLY)
        return ERROR_INVALID_PARAMETER;
    return NO_ERROR;
}

bool serialOpenIsExclusive(ULONG openMode) {
    return (openMode & 0x70) == OPEN_SHARE_DENYREADWRITE;
}

}  // namespace host
