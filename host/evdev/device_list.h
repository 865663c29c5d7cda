// The input devices a user may choose as the second device: pointing devices with relative
// axes, and pointing sticks. Read from the kernel's attribute tree (class/input/eventN/device)
// and the device folder's by-id/ and by-path/ links, so nothing is opened and no permission
// is needed to list them.
#pragma once

#include <string>
#include <vector>

#include "host/evdev/input_device_source.h"

namespace host::evdev {

struct InputDeviceInfo {
    std::string node;  // <input>/eventN
    std::string name;
    std::string byId;    // empty when the device has none
    std::string byPath;  // empty when the device has none
    int buttons = 0;     // mouse buttons it has (BTN_LEFT ... BTN_TASK)
    bool wheel = false;
    bool stick = false;     // the kernel marks it a pointing stick
    bool pointing = false;  // relative X and Y
};

// Every input device, in event-number order.
std::vector<InputDeviceInfo> listInputDevices(const DeviceRoots& roots);
// The ones worth choosing: pointing devices and sticks.
std::vector<InputDeviceInfo> listCandidates(const DeviceRoots& roots);

}  // namespace host::evdev
