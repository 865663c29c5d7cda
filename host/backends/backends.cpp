#include "host/backends/backends.h"

#include <cstdlib>
#include <memory>

#include "host/devices/console_backend.h"
#include "host/devices/pointing_driver.h"
#include "host/devices/serial_ports.h"
#include "host/devices/tone_backend.h"
#include "host/evdev/pointing_backend.h"
#include "host/graphics/screen.h"
#include "host/second_device.h"
#include "host/sim/console.h"
#include "host/sim/desktop_scene.h"
#include "host/sim/mouse_driver.h"
#include "host/sim/pointing_devices.h"
#include "host/sim/serial_mouse.h"
#include "host/sim/sim_desktop.h"
#include "host/sim/tones.h"
#include "host/stick/sysfs_stick.h"
#include "host/win/desktop.h"

namespace host::backends {
namespace {

// A new backend goes into its seam's function: when the configuration asks for it and it
// can run here, install it under its name; else say what runs instead and why.

Choice desktop(const HostConfig& config) {
    return {config.simulated ? "simulated" : "simulated (no real desktop backend yet)", [] {
                installDesktop(std::make_unique<sim::SimDesktop>());
                screen::installDesktopPicture(sim::paintDesktopScene);
            }};
}

evdev::DeviceRoots deviceRoots(const HostConfig& config) {
    return {config.inputRoot, config.sysfsRoot};
}

Choice pointingDevices(const HostConfig& config) {
    if (config.simulated) {
        std::string name = "simulated";
        if (!config.secondDevice.empty())
            name += " (" + config.secondDevice + " unless the scenario plays the device)";
        return {name, [] { sim::installSimulatedPointingDevices(); }};
    }
    std::string choice = configuredSecondDevice();
    if (choice.empty())  // the server's start-up line is where the user learns how to choose
        return {"none (" + howToChooseSecondDevice() + ")", [] {}};
    auto stick = SysfsStick::find(config.sysfsRoot);
    std::string name = choice + ", stick " + (stick ? stick->folder() : std::string("none"));
    return {name, [choice, roots = deviceRoots(config)] {
                evdev::installRealPointingDevices(choice, roots);
            }};
}

Choice serialPorts(const HostConfig& config) {
    if (config.simulated)
        return {"simulated", [] { installSerialPorts(sim::makeSimulatedSerialPorts()); }};
    return {serialDevicePath(1) + ".." + serialDevicePath(9),
            [] { installSerialPorts(makeTermiosSerialPorts()); }};
}

Choice console(const HostConfig& config) {
    if (config.simulated)
        return {"simulated", [] { installConsole(sim::makeSimulatedConsole()); }};
    return {"standard input", [] { installConsole(makeTerminalConsole()); }};
}

Choice tones(const HostConfig& config) {
    if (config.simulated)
        return {"logged", [] { installTones(sim::makeSimulatedTones()); }};
    return {"PC speaker or terminal bell", [] { installTones(makeConsoleTones()); }};
}

struct SeamName {
    Seam seam;
    const char* name;
};
constexpr SeamName kSeams[] = {{Seam::desktop, "desktop"},
                               {Seam::pointingDevices, "second device"},
                               {Seam::serialPorts, "serial ports"},
                               {Seam::console, "console keys"},
                               {Seam::tones, "tones"}};

// Seams used before start-up (and in programs that never start the host, such as tests)
// come here for their backend at their first use.
void chooseNow(Seam seam) {
    choose(seam, hostConfig()).install();
}

[[maybe_unused]] const bool registered = (setBackendChooser(chooseNow), true);

}  // namespace

void useConfiguredSecondDevice(const HostConfig& config) {
    sim::MouseDriverSim* sim = sim::installedMouseDriver();
    if (!config.simulated || config.secondDevice.empty() || !sim || sim->device->pending() != 0)
        return;
    std::shared_ptr<PointingStick> stick = sim->stick;
    if (std::getenv("AMBIDEX_SYSFS_ROOT"))  // a test's attribute tree
        stick = SysfsStick::find(config.sysfsRoot);
    sim->driver = std::make_shared<PointingDriver>(
        evdev::openAtFirstRead(config.secondDevice, deviceRoots(config)), stick);
    PointingDriver::install(sim->driver);
}

Choice choose(Seam seam, const HostConfig& config) {
    switch (seam) {
        case Seam::desktop:
            return desktop(config);
        case Seam::console:
            return console(config);
        case Seam::tones:
            return tones(config);
        case Seam::serialPorts:
            return serialPorts(config);
        case Seam::pointingDevices:
            return pointingDevices(config);
    }
    return {"none", [] {}};
}

std::string describe(const HostConfig& config) {
    std::string line;
    for (const SeamName& seam : kSeams) {
        if (!line.empty())
            line += ", ";
        line += seam.name;
        line += ' ';
        line += choose(seam.seam, config).name;
    }
    return line;
}

}  // namespace host::backends
