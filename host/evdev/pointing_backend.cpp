#include "host/evdev/pointing_backend.h"

#include <mutex>

#include "host/devices/pointing_driver.h"
#include "host/devices/power_driver.h"
#include "host/stick/sysfs_stick.h"

namespace host::evdev {
namespace {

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

std::shared_ptr<SecondDeviceSource> openAtFirstRead(std::string choice, DeviceRoots roots) {
    return std::make_shared<OnFirstRead>(std::move(choice), std::move(roots));
}

void installRealPointingDevices(const std::string& choice, const DeviceRoots& roots) {
    // The registered opener keeps the driver, and so the device and stick, for the process.
    auto driver = std::make_shared<PointingDriver>(openAtFirstRead(choice, roots),
                                                   SysfsStick::find(roots.sysfs));
    driver->setLogging(false);  // about 33 status reads a second would fill the log
    PointingDriver::install(driver);
    installRealPowerDriver();
}

void installRealPowerDriver() {
    // The server registers its power-event semaphore at start-up whatever the device; the
    // driver only checks and keeps that registration, which holds on this host as well.
    installPowerDriver();
}

}  // namespace host::evdev
