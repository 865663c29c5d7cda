#include "host/backends/backends.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/base/scroll_output.h"
#include "host/devices/console_backend.h"
#include "host/devices/pointing_driver.h"
#include "host/devices/serial_ports.h"
#include "host/devices/tone_backend.h"
#include "host/evdev/pointing_backend.h"
#include "host/graphics/screen.h"
#include "host/kernel/process_exit.h"
#include "host/profile.h"
#include "host/second_device.h"
#include "host/sim/console.h"
#include "host/sim/desktop_scene.h"
#include "host/sim/mouse_driver.h"
#include "host/sim/pointing_devices.h"
#include "host/sim/serial_mouse.h"
#include "host/sim/sim_desktop.h"
#include "host/sim/tones.h"
#include "host/stick/sysfs_stick.h"
#include "host/wayland/wayland_desktop.h"
#include "host/wheel/wheel_client.h"
#include "host/win/desktop.h"
#include "host/x11/x11_desktop.h"

namespace host::backends {
namespace {

// A new backend goes into its seam's function: when the configuration asks for it and it
// can run here, install it under its name; else say what runs instead and why.

// A scenario brings its own devices, ports, keys and tones, also on a real display.
bool scripted(const HostConfig& config) {
    return config.simulated || !config.scenarioFile.empty();
}

// Stands in for a desktop that could not be reached: -q and -i never ask it anything, and a
// server ends with the reason at its first question.
class UnreachableDesktop : public Desktop {
  public:
    explicit UnreachableDesktop(std::string why) : why_(std::move(why)) {}
    SIZEL screenSize() override { end(); }
    POINTL pointerPos() override { end(); }
    HWND foreignWindowFromPoint(POINTL, bool) override { end(); }
    void ownWindowChanged(HWND, const SWP&, bool) override { end(); }

  private:
    [[noreturn]] void end() {
        std::fprintf(stderr, "Ambidex: %s\n", why_.c_str());
        endProcessAtOnce(1);  // a server that cannot reach its desktop must not report success
    }
    std::string why_;
};

// Wheel clicks a scroll page makes: the machine's own setting ("AmbidexHost", "PageClicks"),
// which AMBIDEX_PAGE_CLICKS overrides; 3 when neither says a number from 1 to 100.
int pageClicks() {
    char text[16] = {};
    if (const char* env = std::getenv("AMBIDEX_PAGE_CLICKS"))
        std::snprintf(text, sizeof text, "%s", env);
    else
        PrfQueryProfileString(HINI_USERPROFILE, "AmbidexHost", "PageClicks", "3", text,
                              sizeof text);
    char* end = nullptr;
    const long clicks = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && clicks >= 1 && clicks <= 100 ? static_cast<int>(clicks)
                                                                       : 3;
}

// Where wheel steps go: the virtual wheel service when "AmbidexHost", "ScrollOutput" (or
// AMBIDEX_SCROLL_OUTPUT) says uinput, or when it says nothing and the desktop has no wheel of
// its own; "desktop" keeps the desktop's own. AMBIDEX_WHEEL_SOCKET names another service.
void installScrollOutput(bool desktopHasWheel) {
    char text[16] = {};
    if (const char* env = std::getenv("AMBIDEX_SCROLL_OUTPUT"))
        std::snprintf(text, sizeof text, "%s", env);
    else
        PrfQueryProfileString(HINI_USERPROFILE, "AmbidexHost", "ScrollOutput", "", text,
                              sizeof text);
    const std::string output = text;
    if (output != "uinput" && (desktopHasWheel || output == "desktop"))
        return;
    const char* socket = std::getenv("AMBIDEX_WHEEL_SOCKET");
    auto client = std::make_shared<wheel::WheelClient>(socket ? socket : wheel::DEFAULT_SOCKET);
    // A failure is said once until it changes (the desktop's own wheel takes the steps).
    auto said = std::make_shared<std::string>();
    installWheelOutput([client, said](bool vertical, int steps, std::string& error) {
        const bool done =
            wheel::postSteps(*client, vertical, steps, error) == wheel::WheelReply::Done;
        if (!done && error != *said)
            std::fprintf(stderr, "Ambidex: no virtual wheel: %s\n", error.c_str());
        *said = done ? "" : error;
        return done;
    });
}

Choice desktop(const HostConfig& config) {
    if (config.simulated)
        return {"simulated", [] {
                    installDesktop(std::make_unique<sim::SimDesktop>());
                    screen::installDesktopPicture(sim::paintDesktopScene);
                }};
    if (config.x11)
        return {"X11 (" + (config.display.empty() ? std::string("$DISPLAY") : config.display) + ")",
                [display = config.display] {
                    std::string error;
                    if (Desktop* d = x11::openDesktop(display, error)) {
                        x11::setPageClicks(d, pageClicks());
                        installDesktop(std::unique_ptr<Desktop>(d));
                        installScrollOutput(true);
                    } else {
                        installDesktop(std::make_unique<UnreachableDesktop>(
                            error + "; set AMBIDEX_HOST=sim for the simulated desktop"));
                    }
                }};
    if (config.wayland) {
        // Once the desktop is open, the family it found (KDE, GNOME, wlroots) is named too.
        const std::string family = wayland::openedFamily();
        return {"Wayland (" + (family.empty() ? "" : family + " on ") +
                    (config.display.empty() ? std::string("$WAYLAND_DISPLAY") : config.display) +
                    ")",
                [display = config.display] {
                    std::string error;
                    if (Desktop* d = wayland::openDesktop(display, error)) {
                        wayland::setPageClicks(d, pageClicks());
                        installScrollOutput(wayland::hasWheel(d));
                        installDesktop(std::unique_ptr<Desktop>(d));
                    } else {
                        installDesktop(std::make_unique<UnreachableDesktop>(
                            error + "; set AMBIDEX_HOST=sim for the simulated desktop"));
                    }
                }};
    }
    return {"none", [why = config.noDesktop] {
                installDesktop(std::make_unique<UnreachableDesktop>(
                    why.empty() ? "there is no desktop to work on" : why));
            }};
}

evdev::DeviceRoots deviceRoots(const HostConfig& config) {
    return {config.inputRoot, config.sysfsRoot};
}

Choice pointingDevices(const HostConfig& config) {
    if (scripted(config)) {
        std::string name = "simulated";
        if (!config.secondDevice.empty())
            name += " (" + config.secondDevice + " unless the scenario plays the device)";
        return {name, [] { sim::installSimulatedPointingDevices(); }};
    }
    std::string choice = configuredSecondDevice();
    if (choice.empty())  // the server's start-up line is where the user learns how to choose
        return {"none (" + howToChooseSecondDevice() + ")",
                [] { evdev::installRealPowerDriver(); }};
    auto stick = SysfsStick::find(config.sysfsRoot);
    std::string name = choice + ", stick " + (stick ? stick->folder() : std::string("none"));
    return {name, [choice, roots = deviceRoots(config)] {
                evdev::installRealPointingDevices(choice, roots);
            }};
}

Choice serialPorts(const HostConfig& config) {
    if (scripted(config))
        return {"simulated", [] { installSerialPorts(sim::makeSimulatedSerialPorts()); }};
    return {serialDevicePath(1) + ".." + serialDevicePath(9),
            [] { installSerialPorts(makeTermiosSerialPorts()); }};
}

Choice console(const HostConfig& config) {
    if (scripted(config))
        return {"simulated", [] { installConsole(sim::makeSimulatedConsole()); }};
    return {"standard input", [] { installConsole(makeTerminalConsole()); }};
}

Choice tones(const HostConfig& config) {
    if (scripted(config))
        return {"logged", [] { installTones(sim::makeSimulatedTones()); }};
    if (config.x11)
        return {"X bell", [] { installTones(x11::makeBell(host::desktop())); }};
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
    if (config.secondDevice.empty() || !sim || sim->device->pending() != 0)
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
