// A real pointing stick behind the kernel's PS/2 mouse driver. The kernel keeps the stick's
// settings as attributes of its serio device (sensitivity, speed, thresh, ...); this stick
// speaks the byte protocol the "MOUSE$" driver forwards and turns it into those attributes:
// a write of a location the kernel names goes to its attribute, a read answers from it, and
// locations the kernel does not expose live in a shadow memory, so reads give back what was
// written (each such location is reported once as not applied). Attributes that cannot be
// written (they are root's unless a udev rule hands them over) are reported once, and the
// shadow memory takes the values instead.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "host/devices/stick_protocol.h"

namespace host {

class SysfsStick : public StickProtocol {
  public:
    // folder: the stick's serio device folder (holding "sensitivity" and its siblings);
    // kind: what the identification answers first (0x01 for the IBM kind); name: its input
    // device's name, for the user.
    SysfsStick(std::string folder, BYTE kind, std::string name = {});

    // The stick on this machine: the first serio device under sysfsRoot/bus/serio/devices with
    // a "sensitivity" attribute, or null when there is none (the program's "no stick" path).
    static std::shared_ptr<SysfsStick> find(const std::string& sysfsRoot);

    const std::string& folder() const { return folder_; }
    const std::string& name() const { return name_; }
    // The attribute the kernel names for a location, or null.
    static const char* attributeFor(BYTE location);

  private:
    std::pair<BYTE, BYTE> identify() override;
    BYTE load(BYTE location) override;
    void store(BYTE location, BYTE value) override;
    std::optional<int> readAttribute(const char* name);
    bool writeAttribute(const char* name, int value);

    // Changed only by whole commands, which the protocol's lock serialises.
    std::string folder_;
    BYTE kind_;
    std::string name_;
    std::array<BYTE, 256> shadow_{};
    std::array<bool, 256> unwritten_{};  // its attribute refused the last write
    std::set<BYTE> reportedUnmapped_;
    bool reportedReadOnly_ = false;
};

}  // namespace host
