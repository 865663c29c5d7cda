// The one-shot driver requests of the device object: the driver's scroll mode and the
// registration with the power-management driver.

#include "host/kernel.h"
#include "input/second_pointer.h"

namespace {

constexpr ULONG OPEN_FLAGS = OPEN_ACTION_OPEN_IF_EXISTS;
constexpr ULONG OPEN_MODE = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE;
constexpr USHORT SCROLL_MODE_COMMAND = 5;
constexpr ULONG POWER_FN_REGISTER = 0x41;
constexpr USHORT POWER_REGISTER = 9;
constexpr USHORT POWER_WITHDRAW = 10;
constexpr ULONG POWER_EVENTS = 0x700;

// Turns a failed open into 0, the value that the callers and the object's handle fields take to
// mean not open.
HFILE openDevice(const char* name) {
    HFILE handle = 0;
    ULONG action = 0;
    if (DosOpen(name, &handle, &action, 0, 0, OPEN_FLAGS, OPEN_MODE, nullptr) != NO_ERROR)
        return 0;
    return handle;
}

#pragma pack(push, 1)
struct PowerPacket {
    USHORT command;
    ULONG semaphore;
    ULONG events;
};
#pragma pack(pop)
// Without the packing, semaphore would be aligned to offset 4 and the record would grow to 12
// bytes.
static_assert(sizeof(PowerPacket) == 10);

APIRET sendPowerPacket(HFILE handle, USHORT command, HEV semaphore, ULONG events) {
    PowerPacket packet{command, semaphore, events};
    ULONG packetLen = sizeof packet;
    USHORT reply = 0;
    ULONG replyLen = sizeof reply;
    return DosDevIOCtl(handle, IOCTL_POWER, POWER_FN_REGISTER, &packet, sizeof packet, &packetLen,
                       &reply, sizeof reply, &replyLen);
}

}  // namespace

// Borrows driverHandle when it is open; otherwise opens the driver for this one request and closes
// just that handle. The value is cut to 16 bits, so 0x10001 is sent as 1.
void SecondPointer::SetDriverScrollMode(LONG value) {
    HFILE handle = driverHandle;
    bool ownOpen = handle == 0;
    if (ownOpen)
        handle = openDevice("MOUSE$");
    if (handle == 0)
        return;
    ScrollModePacket packet{SCROLL_MODE_COMMAND, static_cast<USHORT>(value)};
    ULONG paramLen = 0;
    ULONG dataLen = sizeof packet;
    DosDevIOCtl(handle, IOCTL_POINTINGDEVICE, MOUSE_FN_SCROLL_MODE, nullptr, 0, &paramLen, &packet,
                sizeof packet, &dataLen);
    if (ownOpen)
        DosClose(handle);
}

// A failure is not reported: the fields left at 0 tell ClosePowerLink what there is to undo. If
// only the semaphore fails, powerHandle stays open until then.
void SecondPointer::OpenPowerLink() {
    powerHandle = openDevice("APM$");
    if (powerHandle == 0) {
        powerSemaphore = 0;
        return;
    }
    if (DosCreateEventSem(nullptr, &powerSemaphore, DC_SEM_SHARED, FALSE) != NO_ERROR) {
        powerSemaphore = 0;
        return;
    }
    sendPowerPacket(powerHandle, POWER_REGISTER, powerSemaphore, POWER_EVENTS);
}

// The withdrawal names the semaphore and needs the open handle, so it comes before both are
// closed. Zeroing the fields makes a second call do nothing.
void SecondPointer::ClosePowerLink() {
    if (powerHandle != 0) {
        sendPowerPacket(powerHandle, POWER_WITHDRAW, powerSemaphore, 0);
        DosClose(powerHandle);
        powerHandle = 0;
    }
    if (powerSemaphore != 0) {
        DosCloseEventSem(powerSemaphore);
        powerSemaphore = 0;
    }
}
