// The tone seam: what DosBeep sounds through. The backend only starts and stops the sound;
// DosBeep itself takes the tone's duration on the host clock, on every backend.
#pragma once

#include <memory>

#include "host/types.h"

namespace host {

class ToneBackend {
  public:
    virtual ~ToneBackend() = default;
    virtual void start(ULONG frequency, ULONG duration) = 0;
    virtual void stop() {}
};

std::unique_ptr<ToneBackend> makeSimulatedTones();  // logs each tone as a "tone" event
std::unique_ptr<ToneBackend> makeConsoleTones();    // PC speaker if writable, else the bell

}  // namespace host
