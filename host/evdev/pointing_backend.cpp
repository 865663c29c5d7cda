#include "host/evdev/pointing_backend.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/devices/pointing_driver.h"
#include "host/evdev/input_device_source.h"
#include "host/host_config.h"
#include "host/second_device.h"
#include "host/sim/mouse_driver.h"
#include "host/stick/sysfs_stick.h"

namespace host::evdev {

void installPointingBackend() {
    const HostConfig& config = hostConfig();
    DeviceRoots roots{config.inputRoot, config.sysfsRoot};
    if (!config.simulated) {
        std::string choice = configuredSecondDevice();
        if (choice.empty()) {
            std::fprintf(stderr, "Ambidex: %s\n", howToChooseSecondDevice().c_str());
            return;
        }
        // The registered opener keeps the driver, and so the device and stick, for the process.
        auto source = std::make_shared<InputDeviceSource>(choice, roots);
        auto driver = std::make_shared<PointingDriver>(source, SysfsStick::find(roots.sysfs));
        driver->setLogging(false);  // about 33 status reads a second would fill the log
        PointingDriver::install(driver);
        return;
    }
    sim::MouseDriverSim* sim = sim::installedMouseDriver();
    if (config.secondDevice.empty() || !sim || sim->device->pending() != 0)
        return;
    auto source = std::make_shared<InputDeviceSource>(config.secondDevice, roots);
    std::shared_ptr<PointingStick> stick = sim->stick;
    if (std::getenv("AMBIDEX_SYSFS_ROOT"))
        stick = SysfsStick::find(roots.sysfs);
    sim->driver = std::make_shared<PointingDriver>(source, stick);
    PointingDriver::install(sim->driver);
}

}  // namespace host::evdev
