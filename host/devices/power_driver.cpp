/*
 * Checks power-management requests against one exact packet shape and keeps the accepted ones in a
 * process-wide list. A request goes through check(), which also decodes the packet, then into the
 * list if accepted, and into the event log either way. The handles share the list and its mutex,
 * so an entry outlives the handle that made it until the driver is installed again.
 */
#include "host/devices/power_driver.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "host/devices.h"
#include "host/devices/hex_text.h"
#include "host/event_log.h"

namespace host {
namespace {

constexpr ULONG FN_REGISTER = 0x41;
constexpr ULONG PACKET_SIZE = 10;  // 16-bit command, 32-bit semaphore, 32-bit event mask
constexpr ULONG DATA_SIZE = 2;

std::mutex lock;
// Allocated once and not freed, so the list stays usable while statics are destroyed at exit.
// Callers hold lock.
std::vector<PowerRegistration>& registrations() {
    static auto* list = new std::vector<PowerRegistration>;
    return *list;
}

APIRET check(ULONG category, ULONG function, const BYTE* params, ULONG paramMax,
             const ULONG* paramLen, const void* data, ULONG dataMax, const ULONG* dataLen,
             PowerRegistration& out) {
    if (category != IOCTL_POWER)
        return ERROR_INVALID_CATEGORY;
    if (function != FN_REGISTER)
        return ERROR_INVALID_FUNCTION;
    if (!params || paramMax != PACKET_SIZE || !paramLen || *paramLen != PACKET_SIZE)
        return ERROR_INVALID_PARAMETER;
    if (!data || dataMax != DATA_SIZE || !dataLen || *dataLen != DATA_SIZE)
        return ERROR_INVALID_PARAMETER;
    // The 32-bit fields start at offsets 2 and 6, which are not aligned for them, so the bytes are
    // copied out instead of read through a cast.
    std::memcpy(&out.command, params, 2);
    std::memcpy(&out.semaphore, params + 2, 4);
    std::memcpy(&out.events, params + 6, 4);
    // Command 9 passes only with mask 0x700 and command 10 only with mask 0. The output is already
    // filled in on refusal, so the result must be tested first.
    bool known =
        (out.command == 9 && out.events == 0x700) || (out.command == 10 && out.events == 0);
    return known ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

class PowerHandle : public Device {
  public:
    APIRET ioctl(ULONG category, ULONG function, void* params, ULONG paramMax, ULONG* paramLen,
                 void* data, ULONG dataMax, ULONG* dataLen) override {
        PowerRegistration r{};
        APIRET rc = check(category, function, static_cast<const BYTE*>(params), paramMax, paramLen,
                          data, dataMax, dataLen, r);
        if (rc == NO_ERROR) {
            std::lock_guard guard(lock);
            // A withdrawal is appended as an entry of its own; it does not remove the registration
            // before it.
            registrations().push_back(r);
        }
        log::record("ioctl", {{"device", "APM$"},
                              {"category", category},
                              {"function", function},
                              {"params", hexText(params, params ? paramMax : 0)},
                              {"data", hexText(data, data ? dataMax : 0)},
                              {"rc", rc}});
        return rc;
    }
};

}  // namespace

void installPowerDriver() {
    {
        std::lock_guard guard(lock);
        registrations().clear();
    }
    registerDevice("APM$", [](ULONG, ULONG, std::unique_ptr<Device>& device) {
        device = std::make_unique<PowerHandle>();
        return NO_ERROR;
    });
}

std::vector<PowerRegistration> powerRegistrations() {
    std::lock_guard guard(lock);
    return registrations();
}

}  // namespace host
