// How a seam gets its backend. The start-up step (host/backends/) chooses every backend from
// the host configuration and installs each behind its seam; a seam used before anything was
// installed there (a test that never starts the host) asks the start-up step for its backend
// at that first use, so the choice is still made in that one place.
#pragma once

namespace host {

enum class Seam {
    desktop,          // win/desktop.h, with the desktop's own picture (graphics/screen.h)
    console,          // devices/console_backend.h
    tones,            // devices/tone_backend.h
    serialPorts,      // devices/serial_ports.h: where a COM port without its own path goes
    pointingDevices,  // "MOUSE$" and "APM$" (devices/pointing_driver.h, power_driver.h)
};

// The start-up step registers itself here before main runs.
using BackendChooser = void (*)(Seam seam);
void setBackendChooser(BackendChooser chooser);

// Has the start-up step install the seam's backend now; false when there is no start-up step
// in this program.
bool chooseBackend(Seam seam);

// For a seam that still has no backend after asking: ends the process with a message, since
// every later host call behind the seam would have nothing to run on.
[[noreturn]] void missingBackend(const char* seam);

}  // namespace host
