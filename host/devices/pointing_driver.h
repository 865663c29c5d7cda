// A model of the "MOUSE$" pointing-device driver (category 7): status read 95, write-back
// and stick packets 91, device kind 107, scroll parameters 112, scroll mode 120. Every
// request is logged as an "ioctl" event with its bytes. Safe to use from any thread.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/devices.h"
#include "host/devices/pointing_device.h"

namespace host {

class PointingDriver {
  public:
    // The stick may be null: a driver without one forwards nothing and reads zeros.
    PointingDriver(std::shared_ptr<SecondDeviceSource> source,
                   std::shared_ptr<PointingStick> stick);

    APIRET ioctl(ULONG category, ULONG function, void* params, ULONG paramMax, ULONG* paramLen,
                 void* data, ULONG dataMax, ULONG* dataLen);

    // Registers an opener for this driver under "MOUSE$".
    static void install(std::shared_ptr<PointingDriver> driver);

    // Configuration, for backends and tests.
    void setDeviceKind(USHORT kind);
    void setCapability(bool capable);  // the capability bit the driver reports by itself
    void failFunction(ULONG function, APIRET rc);  // rc 0 lets it succeed again
    void setOpenResult(APIRET rc);                 // what DosOpen answers; 0 opens
    void setLogging(bool on);                      // on by default

    // What the program left in the driver.
    BYTE flags() const;  // capability and mode bits
    std::array<BYTE, 18> scrollParameters() const;
    bool scrollParametersSet() const;
    USHORT scrollModeCommand() const;
    USHORT scrollModeValue() const;
    APIRET openResult() const;

  private:
    APIRET readStatus(void* data, ULONG dataMax);
    APIRET writeStatus(const BYTE* params, ULONG paramMax, void* data, ULONG dataMax);

    mutable std::mutex lock_;
    std::shared_ptr<SecondDeviceSource> source_;
    std::shared_ptr<PointingStick> stick_;
    USHORT kind_ = 4;
    BYTE flags_ = 0;
    std::map<ULONG, APIRET> failures_;
    APIRET openResult_ = NO_ERROR;
    bool logging_ = true;
    std::array<BYTE, 18> scrollParams_{};
    bool scrollParamsSet_ = false;
    USHORT scrollModeCommand_ = 0;
    USHORT scrollModeValue_ = 0;
};

}  // namespace host
