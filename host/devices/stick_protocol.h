// The pointing stick's byte protocol, for the sticks behind the seam: commands arrive a byte
// at a time and are carried out once whole; answers queue until the driver collects them.
//   E1            identification: two answers, the stick's kind and its firmware version
//   E2 L          read location L: one answer
//   E2 47 L M     flip the bits M of location L
//   E2 81 L V     write V to location L
// Any other first byte is a one-byte command with no answer.
#pragma once

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "host/devices/pointing_device.h"

namespace host {

class StickProtocol : public PointingStick {
  public:
    void send(BYTE byte) final;
    BYTE receive() final;

  protected:
    // Called for whole commands only, one at a time (the protocol's lock is held).
    virtual std::pair<BYTE, BYTE> identify() = 0;  // kind, firmware version
    virtual BYTE load(BYTE location) = 0;
    virtual void store(BYTE location, BYTE value) = 0;
    // After each whole command has been carried out.
    virtual void executed(const std::vector<BYTE>& command) { (void)command; }

  private:
    void execute();

    std::mutex protocolLock_;
    std::vector<BYTE> partial_;
    std::deque<BYTE> answers_;
};

}  // namespace host
