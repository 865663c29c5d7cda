#include "input/second_pointer.h"
#include "input/serial_mouse.h"

// The input thread of the serial source: the serial loop on the current device object, then
// the same end as the driver polling loop.
void SerialMouse::SerialInputThread(ULONG) {
    SecondPointer* device = SecondMouse;
    device->Track();
    device->EndInput();
}
