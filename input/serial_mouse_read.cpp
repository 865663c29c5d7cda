// ReadByte: bytes from the serial port through one process-wide read-ahead buffer, so
// that one host read serves a whole burst.
#include <cstdio>

#include "host/kernel.h"
#include "input/serial_mouse.h"

namespace {

// Kept for the whole program: bytes still unread when a server cycle ends are the next
// cycle's first bytes.
struct ReadAhead {
    BYTE bytes[256];
    ULONG count;  // unread bytes
    ULONG next;   // position of the next one
};
ReadAhead readAhead{};

}  // namespace

LONG SerialMouse::ReadByte(BYTE* byte, LONG timeout) {
    if (readAhead.count > 0) {
        *byte = readAhead.bytes[readAhead.next++];
        --readAhead.count;
        return 0;
    }
    if (timeout >= -1 && timeout != readTimeout)
        SetDCBInfo(timeout);

    readAhead.count = 0;
    readAhead.next = 0;
    ULONG got = 0;
    APIRET rc = DosRead(portHandle, readAhead.bytes, sizeof readAhead.bytes, &got);
    LONG result = static_cast<LONG>(rc);
    if (rc == NO_ERROR) {
        readAhead.count = got <= sizeof readAhead.bytes ? got : sizeof readAhead.bytes;
        if (got == 0)
            result = READ_TIMEOUT;
    }

    if (debugLevel > 2) {
        if (result == READ_TIMEOUT)
            std::printf(".");
        else
            std::printf("Read %d bytes RC=%d\n", static_cast<int>(got), static_cast<int>(result));
        std::fflush(stdout);
    }
    if (debugLevel != 0 && result > 0)
        DumpStatus();

    if (readAhead.count > 0) {
        *byte = readAhead.bytes[readAhead.next++];
        --readAhead.count;
        return 0;
    }
    *byte = 0;
    return result;
}
