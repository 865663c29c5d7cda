/*
 * Lists, checks and stores the user's choice of a second pointing device. A choice is text, either
 * a by-id or by-path link or name:TEXT, and it is resolved to a device node only in order to check
 * it. storeSecondDevice() runs checkSecondDeviceChoice() first and writes the profile only if that
 * finds no objection; configuredSecondDevice() reads the same profile key back unless the host
 * configuration names a device. Functions that check return an empty string for yes and a message
 * for the user otherwise.
 */
#include "host/second_device.h"

#include <filesystem>

#include "host/evdev/device_list.h"
#include "host/host_config.h"
#include "host/profile.h"
#include "host/stick/sysfs_stick.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr const char* SECTION = "AmbidexHost";
constexpr const char* KEY = "SecondDevice";
constexpr const char* NAME_PREFIX = "name:";

evdev::DeviceRoots roots() {
    const HostConfig& config = hostConfig();
    return {config.inputRoot, config.sysfsRoot};
}

// Accepts only direct entries of folder, by text alone: with /dev/input/by-id, the path
// /dev/input/by-id/mouse passes, while the bare folder and /dev/input/by-id/a/b do not.
bool under(const std::string& path, const fs::path& folder) {
    std::string prefix = folder.string() + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find('/', prefix.size()) == std::string::npos;
}

}  // namespace

std::vector<SecondDeviceCandidate> listSecondDeviceCandidates() {
    std::vector<SecondDeviceCandidate> out;
    for (const evdev::InputDeviceInfo& d : evdev::listCandidates(roots()))
        out.push_back({d.name, d.byId, d.byPath, d.buttons, d.wheel, d.stick});
    return out;
}

std::string configuredSecondDevice() {
    const HostConfig& config = hostConfig();
    // The host configuration wins over the profile, so a stored choice has no effect while this is
    // set.
    if (!config.secondDevice.empty())
        return config.secondDevice;
    char value[1024] = "";
    PrfQueryProfileString(HINI_USERPROFILE, SECTION, KEY, "", value, sizeof value);
    return value;
}

namespace {

// Why the device at node may not be the second device, or empty when it may: the server
// grabs it, so a keyboard chosen by mistake would be taken from the desktop.
std::string checkPointing(const std::string& choice, const fs::path& node,
                          const evdev::DeviceRoots& r) {
    // Only the last part of the path is compared, event5 for example, so the folder in front of it
    // does not matter. The first match decides, and a pointing stick counts even if the device is
    // not marked as pointing.
    for (const evdev::InputDeviceInfo& d : evdev::listInputDevices(r))
        if (fs::path(d.node).filename() == node.filename())
            return d.pointing || d.stick ? ""
                                         : choice + " (" + d.name +
                                               ") is not a pointing device; ambidexctl devices "
                                               "lists those that can be the second device";
    return choice + " is not an input device";
}

}  // namespace

std::string checkSecondDeviceChoice(const std::string& choice) {
    evdev::DeviceRoots r = roots();
    // 5 is the length of "name:". A choice shorter than that simply compares unequal and is then
    // treated as a path.
    if (choice.compare(0, 5, NAME_PREFIX) == 0) {
        if (choice.size() == 5)
            return "name: needs the device's name after it";
        std::string error;
        std::string node = evdev::resolveChoice(choice, r, error);
        if (node.empty())
            return error;
        return checkPointing(choice, node, r);
    }
    fs::path input(r.input);
    if (!under(choice, input / "by-id") && !under(choice, input / "by-path"))
        return "choose a device by " + (input / "by-id").string() + "/... or " +
               (input / "by-path").string() + "/... path, or by name:TEXT (event numbers " +
               "change from boot to boot)";
    std::error_code ec;
    // Follows the link to the node it stands for, whose file name checkPointing() looks up. A
    // missing target is reported through ec and not thrown.
    fs::path target = fs::canonical(choice, ec);
    if (ec)
        return choice + " is not there (is the device plugged in?)";
    return checkPointing(choice, target, r);
}

bool storeSecondDevice(const std::string& choice, std::string& error) {
    error = checkSecondDeviceChoice(choice);
    if (!error.empty())
        return false;
    // The choice is stored as typed, not as the node it resolved to, because event numbers may
    // differ after the next boot.
    if (!PrfWriteProfileString(HINI_USERPROFILE, SECTION, KEY, choice.c_str())) {
        error = "the profile " + profile::userProfilePath() + " could not be written";
        return false;
    }
    return true;
}

std::optional<PointingStickFound> findPointingStick() {
    std::shared_ptr<SysfsStick> stick = SysfsStick::find(roots().sysfs);
    if (!stick)
        return std::nullopt;
    return PointingStickFound{stick->name(), stick->folder()};
}

std::string howToChooseSecondDevice() {
    return "none is chosen, and Ambidex never takes one by itself: list them with "
           "\"ambidexctl devices\", choose one with \"ambidexctl set-device PATH\" or "
           "\"ambidexctl set-device name:TEXT\"";
}

}  // namespace host
