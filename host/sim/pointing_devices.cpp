/*
 * Installs the simulated mouse driver, the power driver and the companion semaphore, in that
 * order.
 */
#include "host/sim/pointing_devices.h"

#include "host/devices/power_driver.h"
#include "host/sim/companion.h"
#include "host/sim/mouse_driver.h"

namespace host::sim {

void installSimulatedPointingDevices() {
    installMouseDriver();
    installPowerDriver();
    createCompanionSemaphore();
}

}  // namespace host::sim
