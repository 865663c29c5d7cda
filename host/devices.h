// The device seam: drivers register under a name ("MOUSE$", "APM$", "COM1" ...) and DosOpen,
// DosRead, DosWrite, DosClose, DosDevIOCtl and DosDevConfig reach them through the handle.
// Driver names compare without regard to letter case. A driver registered again replaces
// the earlier one for later opens; handles already open keep their device.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/types.h"

namespace host {

// One open handle of a device. Calls for one handle may come from any thread.
class Device {
  public:
    virtual ~Device() = default;
    virtual APIRET read(void* buffer, ULONG cb, ULONG* actual);
    virtual APIRET write(const void* buffer, ULONG cb, ULONG* actual);
    // Packet lengths follow DosDevIOCtl: the in/out length pointers may be null.
    virtual APIRET ioctl(ULONG category, ULONG function, void* params, ULONG paramMax,
                         ULONG* paramLen, void* data, ULONG dataMax, ULONG* dataLen);
};

// Makes a Device for one DosOpen with the caller's open flags and mode, or returns an
// APIRET error (ERROR_FILE_NOT_FOUND when the device is absent, ERROR_ACCESS_DENIED ...).
using DeviceOpener =
    std::function<APIRET(ULONG openFlags, ULONG openMode, std::unique_ptr<Device>& device)>;

void registerDevice(const std::string& name, DeviceOpener opener);
void unregisterDevice(const std::string& name);
void unregisterAllDevices();

// DosDevConfig answers an item from the provider installed for it (DEVINFO_RS232: the
// number of serial ports, one byte). Without a provider the answer is 0.
void setDeviceConfig(ULONG item, std::function<BYTE()> provider);

}  // namespace host
