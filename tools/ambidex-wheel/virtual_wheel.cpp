/*
 * Registers a uinput device that can report nothing but wheel movement and turns each scroll
 * request into kernel events closed by a sync. create() finishes the whole setup before it makes
 * an object, so scroll() works on a registered device. scroll() keeps one remainder per direction,
 * which lets fine steps from separate calls add up to detents.
 */
#include "tools/ambidex-wheel/virtual_wheel.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/wheel/wheel_protocol.h"

namespace wheel_service {

std::unique_ptr<VirtualWheel> VirtualWheel::create(const std::string& uinputPath,
                                                   const std::string& name, std::string& error) {
    int fd = open(uinputPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = uinputPath + ": " + std::strerror(errno);
        return nullptr;
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1d6b;
    setup.id.product = 0xa3b1;
    setup.id.version = 1;
    // The zeroed struct and the length one short of the array keep the name terminated; a longer
    // name is cut.
    std::strncpy(setup.name, name.c_str(), UINPUT_MAX_NAME_SIZE - 1);
    // Axes must be declared before UI_DEV_CREATE. After a failure the && chain skips the remaining
    // ioctls, so errno still belongs to the one that failed.
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_REL) == 0;
    for (int code : {REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES})
        ok = ok && ioctl(fd, UI_SET_RELBIT, code) == 0;
    ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) {
        error = "uinput refused the device: " + std::string(std::strerror(errno));
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<VirtualWheel>(new VirtualWheel(fd));
}

VirtualWheel::~VirtualWheel() {
    ioctl(fd_, UI_DEV_DESTROY);
    close(fd_);
}

bool VirtualWheel::send(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return write(fd_, &e, sizeof e) == static_cast<ssize_t>(sizeof e);
}

// With 120 units to a detent and a rest of 100, a fine step of 50 makes 150: one detent is sent
// and 30 stay. Division truncates toward zero, so -150 gives -1 and leaves -30.
bool VirtualWheel::scroll(std::uint16_t code, std::int32_t value) {
    using host::wheel::HIGH_RESOLUTION;
    const bool vertical = code == REL_WHEEL || code == REL_WHEEL_HI_RES;
    const std::uint16_t legacy = vertical ? REL_WHEEL : REL_HWHEEL;
    const std::uint16_t fine = vertical ? REL_WHEEL_HI_RES : REL_HWHEEL_HI_RES;
    int& rest = vertical ? verticalRest_ : horizontalRest_;
    int detents, units;
    if (code == legacy) {
        detents = value;
        units = value * HIGH_RESOLUTION;
        // A whole detent drops any fraction gathered before it, so later fine steps count from
        // zero.
        rest = 0;
    } else {
        units = value;
        rest += value;
        detents = rest / HIGH_RESOLUTION;
        rest -= detents * HIGH_RESOLUTION;
    }
    bool ok = true;
    if (detents)
        ok = send(EV_REL, legacy, detents);
    if (units)
        ok = ok && send(EV_REL, fine, units);
    return ok && send(EV_SYN, SYN_REPORT, 0);
}

}  // namespace wheel_service
