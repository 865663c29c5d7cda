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

// The tones behind the seam; installed once, kept to the end: beeps may come at exit.
void installTones(std::unique_ptr<ToneBackend> tones);

std::unique_ptr<ToneBackend> makeConsoleTones();  // PC speaker if writable, else the bell

}  // namespace host
