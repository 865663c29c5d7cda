// Everything the simulated host provides around the second pointing device: the "MOUSE$"
// driver with its scripted device and stick, the "APM$" driver and the companion driver's
// settings semaphore. The simulated host's start-up calls this once.
#pragma once

namespace host::sim {

void installSimulatedPointingDevices();

}  // namespace host::sim
