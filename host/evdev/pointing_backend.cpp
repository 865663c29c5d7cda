#include "host/evdev/pointing_backend.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "host/devices.h"
#include "host/devices/pointing_driver.h"
#include "host/evdev/input_device_source.h"
#include "host/host_config.h"
#include "host/second_device.h"
#include "host/sim/mouse_driver.h"
#include "host/stick/sysfs_stick.h"

namespace host::evdev {
namespace {

// Opens the device at the first status read: only a server reads it, so an invocation that
// merely stops or resets the server never grabs it from the running one.
class OnFirstRead : public SecondDeviceSource {
  public:
    OnFirstRead(std::string choice, DeviceRoots roots)
        : choice_(std::move(choice)), roots_(std::move(roots)) {}
    SecondDeviceState take() override {
        std::call_once(opened_,
                       [this] { device_ = std::make_unique<InputDeviceSource>(choice_, roots_); });
        return device_->take();
    }

  private:
    std::string choice_;
    DeviceRoots roots_;
    std::once_flag opened_;
    std::unique_ptr<InputDeviceSource> device_;
};

}  // namespace

void installPointingBackend() {
    const HostConfig& config = hostConfig();
    DeviceRoots roots{config.inputRoot, config.sysfsRoot};
    if (!config.simulated) {
        std::string choice = configuredSecondDevice();
        if (choice.empty()) {
            // No driver, as on a machine without one; the server, which is the one to open
            // it, says once how to choose a device.
            registerDevice("MOUSE$", [](ULONG, ULONG, std::unique_ptr<Device>&) {
                static std::once_flag said;
                std::call_once(said, [] {
                    std::fprintf(stderr, "Ambidex: %s\n", howToChooseSecondDevice().c_str());
                });
                return static_cast<APIRET>(ERROR_FILE_NOT_FOUND);
            });
            return;
        }
        // The registered opener keeps the driver, and so the device and stick, for the process.
        auto source = std::make_shared<OnFirstRead>(choice, roots);
        auto driver = std::make_shared<PointingDriver>(source, SysfsStick::find(roots.sysfs));
        driver->setLogging(false);  // about 33 status reads a second would fill the log
        PointingDriver::install(driver);
        return;
    }
    sim::MouseDriverSim* sim = sim::installedMouseDriver();
    if (config.secondDevice.empty() || !sim || sim->device->pending() != 0)
        return;
    auto source = std::make_shared<OnFirstRead>(config.secondDevice, roots);
    std::shared_ptr<PointingStick> stick = sim->stick;
    if (std::getenv("AMBIDEX_SYSFS_ROOT"))
        stick = SysfsStick::find(roots.sysfs);
    sim->driver = std::make_shared<PointingDriver>(source, stick);
    PointingDriver::install(sim->driver);
}

}  // namespace host::evdev
