// The second device as the machine's configuration: which input device Ambidex reads. It is
// stored in the profile's "AmbidexHost" section, key "SecondDevice" (a reset of the program's
// settings leaves it), as a /dev/input/by-id/... or /dev/input/by-path/... path or as
// name:TEXT; never as an event number, which changes from boot to boot. AMBIDEX_SECOND_DEVICE
// overrides it (docs/host.md). Ambidex never picks a device by itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

struct SecondDeviceCandidate {
    std::string name;
    std::string byId;    // empty when the device has none
    std::string byPath;  // empty when the device has none
    int buttons = 0;
    bool wheel = false;
    bool stick = false;  // a pointing stick
};

// The pointing devices and sticks present now, in the kernel's order.
std::vector<SecondDeviceCandidate> listSecondDeviceCandidates();

// AMBIDEX_SECOND_DEVICE when set, else the stored choice; empty when there is none.
std::string configuredSecondDevice();

// Why a choice cannot be stored, or empty when it can: a by-id/by-path path of a device
// present now, or name:TEXT naming exactly one device present now.
std::string checkSecondDeviceChoice(const std::string& choice);

// Checks the choice and stores it; false with the reason (for the user) when refused.
bool storeSecondDevice(const std::string& choice, std::string& error);

// The pointing stick the real host tunes, as the kernel shows it now.
struct PointingStickFound {
    std::string name;    // its input device's name, empty when the kernel gives none
    std::string folder;  // its serio device folder, holding the attributes
};
std::optional<PointingStickFound> findPointingStick();

// How to choose one, for the server's start-up line when none is chosen.
std::string howToChooseSecondDevice();

}  // namespace host
