// Chooses what stands behind "MOUSE$". On the real host: the configured input device and the
// machine's pointing stick (or no stick), or, with no device chosen, no driver at all and a
// line saying how to choose one. On the simulated host: the scripted device and simulated
// stick, unless AMBIDEX_SECOND_DEVICE names a device (or a stream of records) and no scenario
// supplies the device; then that device is read instead, with the simulated stick, or the
// kernel-attribute stick when AMBIDEX_SYSFS_ROOT points at an attribute tree.
#pragma once

namespace host::evdev {

// Runs once at start, after the simulated host (and its scenario) is up.
void installPointingBackend();

}  // namespace host::evdev
