// The real second device and stick behind "MOUSE$", and "APM$" beside them, for the start-up step
// that chooses the backends (backends/backends.cpp).
#pragma once

#include <memory>
#include <string>

#include "host/devices/pointing_device.h"
#include "host/evdev/input_device_source.h"

namespace host::evdev {

// The chosen device, opened at its first status read: only a server reads it, so an
// invocation that merely stops or resets the server never grabs it from the running one.
std::shared_ptr<SecondDeviceSource> openAtFirstRead(std::string choice, DeviceRoots roots);

// "MOUSE$" with the chosen device and the machine's pointing stick (or none), and "APM$".
void installRealPointingDevices(const std::string& choice, const DeviceRoots& roots);

// "APM$" alone, for a real host without a chosen device.
void installRealPowerDriver();

}  // namespace host::evdev
