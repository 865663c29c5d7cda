// "MOUSE$" with a second device of the benchmark's own and no stick, "APM$" beside it, and
// the settings of a scrolling server on a driver source that needs no stick.
#pragma once

#include <memory>
#include <utility>

#include "host/devices/pointing_driver.h"
#include "host/devices/power_driver.h"
#include "startup/settings/server_settings.h"

inline void installBenchDriver(std::shared_ptr<host::SecondDeviceSource> source, bool logging) {
    auto driver = std::make_shared<host::PointingDriver>(std::move(source), nullptr);
    driver->setLogging(logging);
    host::PointingDriver::install(driver);
    host::installPowerDriver();
    Settings.TwoEnabled = 1;
    Settings.Func = 2;
    Settings.Source = 4;
}
