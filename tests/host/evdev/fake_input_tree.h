// A fake machine for the device tests: an input folder (event nodes, by-id/ and by-path/
// links) and a kernel attribute tree (class/input/eventN/device/...), in a temp folder.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/evdev/input_device_source.h"
#include "tests/support/temp_dir.h"

namespace evdev_testing {

class FakeInputTree {
  public:
    FakeInputTree() {
        std::filesystem::create_directories(dir.file("input/by-id"));
        std::filesystem::create_directories(dir.file("input/by-path"));
        std::filesystem::create_directories(dir.file("sys/class/input"));
    }
    host::evdev::DeviceRoots roots() const { return {dir.file("input"), dir.file("sys")}; }
    std::string input(const std::string& name) const { return dir.file("input/" + name); }

    // One input device: its event node (a FIFO, so it can carry records), its attributes and
    // its links. rel/key/props are the kernel's hexadecimal capability masks.
    void addDevice(int number, const std::string& name, const std::string& rel,
                   const std::string& key, const std::string& props = "0",
                   const std::string& byId = "", const std::string& byPath = "") const {
        std::string node = "event" + std::to_string(number);
        mkfifo(input(node).c_str(), 0600);
        std::string device = dir.file("sys/class/input/" + node + "/device");
        std::filesystem::create_directories(device + "/capabilities");
        std::ofstream(device + "/name") << name << "\n";
        std::ofstream(device + "/capabilities/rel") << rel << "\n";
        std::ofstream(device + "/capabilities/key") << key << "\n";
        std::ofstream(device + "/properties") << props << "\n";
        if (!byId.empty())
            std::filesystem::create_symlink("../" + node, input("by-id/" + byId));
        if (!byPath.empty())
            std::filesystem::create_symlink("../" + node, input("by-path/" + byPath));
    }

    testing_support::TempDir dir;
};

// Capability masks of common devices (the low word last, as the kernel writes them).
inline const char* MOUSE_REL = "1943";            // X, Y, HWHEEL, WHEEL, both HI_RES
inline const char* MOUSE_KEY = "1f0000 0 0 0 0";  // BTN_LEFT .. BTN_EXTRA (0x110..0x114)
inline const char* STICK_REL = "3";               // X, Y
inline const char* STICK_KEY = "70000 0 0 0 0";   // left, right, middle
inline const char* STICK_PROPS = "21";            // INPUT_PROP_POINTER | POINTING_STICK
inline const char* KEYBOARD_KEY = "fffffffffffffffe";

}  // namespace evdev_testing
