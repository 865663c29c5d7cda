// One virtual input device through uinput with nothing but the wheel axes (vertical and
// horizontal, detents and high resolution): no keys, no buttons, no motion, so whoever asks
// for it can scroll and do nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace wheel_service {

class VirtualWheel {
  public:
    // Opens uinputPath afresh (one descriptor makes one device); null with the reason.
    static std::unique_ptr<VirtualWheel> create(const std::string& uinputPath,
                                                const std::string& name, std::string& error);
    ~VirtualWheel();  // the device goes with it

    // code: REL_WHEEL or REL_HWHEEL (detents) or their high-resolution forms (120ths). Every
    // step is sent on both axes of its direction, as a wheel mouse reports it; high-resolution
    // steps add up to whole detents on the legacy axis. False when the kernel refused it.
    bool scroll(std::uint16_t code, std::int32_t value);

  private:
    explicit VirtualWheel(int fd) : fd_(fd) {}
    bool send(std::uint16_t type, std::uint16_t code, std::int32_t value);

    int fd_;
    int verticalRest_ = 0;
    int horizontalRest_ = 0;
};

}  // namespace wheel_service
