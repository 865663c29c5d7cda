/*
 * Turns a description of axes, buttons and properties into a live uinput device for tests to
 * drive. The libevdev object holds the capabilities, and the uinput handle made from it carries
 * the events, which readers take as a batch once a SYN_REPORT follows. That handle doubles as the
 * state: while it is null, after a failed creation or an unplug, writes do nothing and the node
 * name is empty.
 */
#include "tests/guest/virtual_device.h"

#include <filesystem>

namespace guest {

VirtualDevice::VirtualDevice(const DeviceDescription& described) {
    dev_ = libevdev_new();
    libevdev_set_name(dev_, described.name.c_str());
    libevdev_set_id_bustype(dev_, BUS_VIRTUAL);
    libevdev_set_id_vendor(dev_, 0x1d6b);
    libevdev_set_id_product(dev_, 0x0100);
    for (unsigned code : described.rel)
        libevdev_enable_event_code(dev_, EV_REL, code, nullptr);
    for (unsigned code : described.keys)
        libevdev_enable_event_code(dev_, EV_KEY, code, nullptr);
    for (unsigned prop : described.props)
        libevdev_enable_property(dev_, prop);
    // The managed mode makes libevdev open /dev/uinput itself and close it again on destroy.
    if (libevdev_uinput_create_from_device(dev_, LIBEVDEV_UINPUT_OPEN_MANAGED, &ui_) != 0)
        ui_ = nullptr;
}

VirtualDevice::~VirtualDevice() {
    unplug();
    libevdev_free(dev_);
}

std::string VirtualDevice::node() const {
    const char* n = ui_ ? libevdev_uinput_get_devnode(ui_) : nullptr;
    return n ? n : "";
}

std::string VirtualDevice::sysName() const {
    return std::filesystem::path(node()).filename();
}

void VirtualDevice::write(unsigned type, unsigned code, int value) {
    if (ui_)
        libevdev_uinput_write_event(ui_, type, code, value);
}

void VirtualDevice::move(int dx, int dy) {
    write(EV_REL, REL_X, dx);
    write(EV_REL, REL_Y, dy);
    report();
}

void VirtualDevice::unplug() {
    if (ui_)
        libevdev_uinput_destroy(ui_);
    // Null lets the destructor call unplug() again after a test already did.
    ui_ = nullptr;
}

}  // namespace guest
