// The simulated tones: each DosBeep is logged as a "tone" event {frequency, duration}.
#pragma once

#include <memory>

#include "host/devices/tone_backend.h"

namespace host::sim {

std::unique_ptr<ToneBackend> makeSimulatedTones();

}  // namespace host::sim
