// The input thread for the serial source: the serial loop, then the same ending as the
// driver source, which tells the action window that input is over.
#include "input/second_pointer.h"

void SerialMouse::SerialInputThread(ULONG) {
    SecondPointer* device = SecondMouse;
    device->Track();
    device->EndInput();
}
