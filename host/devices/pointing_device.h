// The seam behind the "MOUSE$" pointing-device driver: where the second device's motion comes
// from and what the pointing stick behind the driver is. The simulated backend scripts both
// (host/sim/mouse_driver.h); a real backend reads an input device instead.
#pragma once

#include "host/types.h"

namespace host {

// What the second device did between two status reads.
struct SecondDeviceState {
    LONG dx = 0;       // positive to the right
    LONG dy = 0;       // positive toward the user
    BYTE buttons = 0;  // bit 0 button 1, bit 1 button 2: held now
    BYTE scroll = 0;   // one pending scroll command (1 up, 2 down, 3 left, 4 right), 0 none
};

class SecondDeviceSource {
  public:
    virtual ~SecondDeviceSource() = default;
    // Everything since the previous call, which it consumes: motion summed, the buttons as
    // they are now, and at most one scroll command (later ones wait for later calls).
    virtual SecondDeviceState take() = 0;
};

// A stick speaks a byte protocol: the driver forwards command bytes one at a time and
// collects the answer bytes the stick has queued.
class PointingStick {
  public:
    virtual ~PointingStick() = default;
    virtual void send(BYTE byte) = 0;
    virtual BYTE receive() = 0;  // 0 when the stick has nothing to say
};

}  // namespace host
