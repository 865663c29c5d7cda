// Input devices the guest tests make through uinput (the guest's kernel has it; the build
// machine's has not): a mouse, a wheel, a pointing stick, with the axes and buttons asked for.
#pragma once

#include <libevdev/libevdev-uinput.h>

#include <string>
#include <utility>
#include <vector>

namespace guest {

struct DeviceDescription {
    DeviceDescription(std::string name, std::vector<unsigned> rel = {REL_X, REL_Y},
                      std::vector<unsigned> keys = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE},
                      std::vector<unsigned> props = {})
        : name(std::move(name)),
          rel(std::move(rel)),
          keys(std::move(keys)),
          props(std::move(props)) {}
    std::string name;
    std::vector<unsigned> rel;
    std::vector<unsigned> keys;
    std::vector<unsigned> props;  // INPUT_PROP_*
};

class VirtualDevice {
  public:
    explicit VirtualDevice(const DeviceDescription& described);
    ~VirtualDevice();
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    bool ok() const { return ui_ != nullptr; }
    std::string node() const;     // /dev/input/eventN
    std::string sysName() const;  // eventN
    void write(unsigned type, unsigned code, int value);
    void report() { write(EV_SYN, SYN_REPORT, 0); }
    void move(int dx, int dy);
    // The device goes away (its node and sysfs entry with it).
    void unplug();

  private:
    libevdev* dev_ = nullptr;
    libevdev_uinput* ui_ = nullptr;
};

}  // namespace guest
