#include "actions/mag_window.h"
#include "input/second_pointer.h"

// The virtual cursor is the lens's lower-left corner: a minimum of 1 - side lets the lens
// leave the screen to the left and below until one column or row of it remains, as the
// maximum (the screen's last column and row) does to the right and above. The input thread
// clamps against these words while the server thread writes them; each is one store.
void setLensCursorBounds(LONG side) {
    if (SecondPointer* device = SecondMouse) {
        device->minX = 1 - side;
        device->minY = 1 - side;
    }
}
