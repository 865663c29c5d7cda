/*
 * Answers the pointing-device requests of the "MOUSE$" device from one shared driver object. Each
 * open makes a thin handle that forwards ioctl to that driver, where a single lock covers the
 * whole request, including the calls to the motion source and the stick. Status reads take motion
 * from the source, status writes carry a token list for the stick, and the scroll requests just
 * store values that the getters return. Setters let the owner change the device kind, the
 * capability bit, and the result of opens or of single functions while handles are open.
 */
#include "host/devices/pointing_driver.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/devices/hex_text.h"
#include "host/event_log.h"

namespace host {
namespace {

constexpr ULONG CATEGORY = IOCTL_POINTINGDEVICE;
constexpr ULONG FN_WRITE = 91;
constexpr ULONG FN_READ = 95;
constexpr ULONG FN_KIND = 107;
constexpr ULONG FN_SCROLL_PARAMS = 112;
constexpr ULONG FN_SCROLL_MODE = 120;
constexpr ULONG STATUS_SIZE = 16;
constexpr ULONG REPLY_SIZE = 100;
// In a stick packet TOKEN_SEND is followed by the byte to send, which may have any value, while
// TOKEN_READ stands alone and asks for one answer byte.
constexpr BYTE TOKEN_SEND = 0x00;
constexpr BYTE TOKEN_READ = 0x02;

USHORT get16(const BYTE* p) {
    return static_cast<USHORT>(p[0] | (p[1] << 8));
}
void put16(BYTE* p, ULONG v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
SHORT clamp16(LONG v) {
    // Limits instead of wrapping: 40000 becomes 32767, where a plain cast would turn it into a
    // negative motion.
    return static_cast<SHORT>(std::clamp<LONG>(v, -32768, 32767));
}

// An open handle; every handle reaches the same driver.
class PointingHandle : public Device {
  public:
    explicit PointingHandle(std::shared_ptr<PointingDriver> driver) : driver_(std::move(driver)) {}
    APIRET ioctl(ULONG category, ULONG function, void* params, ULONG paramMax, ULONG* paramLen,
                 void* data, ULONG dataMax, ULONG* dataLen) override {
        return driver_->ioctl(category, function, params, paramMax, paramLen, data, dataMax,
                              dataLen);
    }

  private:
    // Shared ownership keeps the driver alive while a handle is open, even after the device name
    // is unregistered.
    std::shared_ptr<PointingDriver> driver_;
};

}  // namespace

PointingDriver::PointingDriver(std::shared_ptr<SecondDeviceSource> source,
                               std::shared_ptr<PointingStick> stick)
    : source_(std::move(source)), stick_(std::move(stick)) {}

void PointingDriver::install(std::shared_ptr<PointingDriver> driver) {
    registerDevice("MOUSE$", [driver](ULONG, ULONG, std::unique_ptr<Device>& device) {
        // Asked anew at each open, so a changed open result affects later opens and leaves
        // existing handles alone.
        APIRET rc = driver->openResult();
        if (rc == NO_ERROR)
            device = std::make_unique<PointingHandle>(driver);
        return rc;
    });
}

[[gnu::hot]] APIRET PointingDriver::ioctl(ULONG category, ULONG function, void* params,
                                          ULONG paramMax, ULONG* paramLen, void* data,
                                          ULONG dataMax, ULONG* dataLen) {
    // Held to the end of the request, so the bytes of two stick packets sent through different
    // handles cannot mix.
    std::lock_guard guard(lock_);
    APIRET rc = NO_ERROR;
    auto* dataBytes = static_cast<BYTE*>(data);
    auto failure = failures_.find(function);
    if (category != CATEGORY) {
        rc = ERROR_INVALID_CATEGORY;
    } else if (failure != failures_.end()) {
        // A result set by failFunction replaces the request entirely: no motion is consumed,
        // nothing is stored and the stick is not touched.
        rc = failure->second;
    } else if (function == FN_READ) {
        rc = readStatus(data, dataMax);
    } else if (function == FN_WRITE) {
        rc = params ? writeStatus(static_cast<const BYTE*>(params), paramMax, data, dataMax)
                    : ERROR_INVALID_PARAMETER;
    } else if (function == FN_KIND) {
        if (!data || dataMax < 6) {
            rc = ERROR_INVALID_PARAMETER;
        } else {
            std::memset(dataBytes, 0, 6);
            put16(dataBytes, kind_);
        }
    } else if (function == FN_SCROLL_PARAMS) {
        // On entry dataLen, when given, holds the length of the caller's packet, and here it must
        // cover the whole buffer; a null pointer skips that test.
        if (!data || dataMax < scrollParams_.size() || (dataLen && *dataLen < dataMax)) {
            rc = ERROR_INVALID_PARAMETER;
        } else {
            std::memcpy(scrollParams_.data(), data, scrollParams_.size());
            scrollParamsSet_ = true;
        }
    } else if (function == FN_SCROLL_MODE) {
        if (!data || dataMax < 4 || (dataLen && *dataLen < 4)) {
            rc = ERROR_INVALID_PARAMETER;
        } else {
            scrollModeCommand_ = get16(dataBytes);
            scrollModeValue_ = get16(dataBytes + 2);
        }
    } else {
        rc = ERROR_INVALID_FUNCTION;
    }
    (void)paramLen;
    if (logging_ && log::wanted()) {
        // A stick packet's own length field says how much of the parameter buffer it uses.
        ULONG paramShown = paramMax;
        // A write packet of length 19 in a 100-byte buffer is logged as 19 bytes. The minimum
        // guards against a length field larger than the buffer, since the packet may have been
        // refused for just that.
        if (params && function == FN_WRITE && paramMax >= 2)
            paramShown = std::min<ULONG>(paramMax, get16(static_cast<BYTE*>(params)));
        log::record("ioctl", {{"device", "MOUSE$"},
                              {"category", category},
                              {"function", function},
                              {"params", hexText(params, params ? paramShown : 0)},
                              {"data", hexText(data, data ? dataMax : 0)},
                              {"rc", rc}});
    }
    return rc;
}

[[gnu::hot]] APIRET PointingDriver::readStatus(void* data, ULONG dataMax) {
    if (!data || dataMax < STATUS_SIZE)
        return ERROR_INVALID_PARAMETER;
    // Taking the state consumes it, so the buffer is checked first: a refused read loses no
    // motion. Without a source the answer is no motion and no buttons.
    SecondDeviceState s = source_ ? source_->take() : SecondDeviceState{};
    auto* out = static_cast<BYTE*>(data);
    std::memset(out, 0, STATUS_SIZE);
    put16(out, STATUS_SIZE);
    out[2] = flags_;
    out[3] = s.scroll;
    out[5] = s.buttons;
    // The vertical motion comes before the horizontal one. Whatever the limit cuts off is lost, as
    // the source has already given it up.
    put16(out + 8, static_cast<USHORT>(clamp16(s.dy)));
    put16(out + 10, static_cast<USHORT>(clamp16(s.dx)));
    return NO_ERROR;
}

APIRET PointingDriver::writeStatus(const BYTE* params, ULONG paramMax, void* data, ULONG dataMax) {
    if (paramMax < STATUS_SIZE)
        return ERROR_INVALID_PARAMETER;
    // The packet states its own length, header included; tokens run from byte 16 up to it, and
    // buffer bytes beyond it are ignored.
    ULONG length = get16(params);
    if (length < STATUS_SIZE || length > paramMax)
        return ERROR_INVALID_PARAMETER;
    // Check the whole token list first so that a bad packet sends nothing to the stick.
    ULONG reads = 0;
    // For the tokens 00 E1 02 the length is 19: 00 skips over E1, then 02 makes reads 1. A list
    // ending in 00 has no byte to send and is refused.
    for (ULONG i = STATUS_SIZE; i < length; ++i) {
        if (params[i] == TOKEN_SEND) {
            if (++i >= length)
                return ERROR_INVALID_PARAMETER;
        } else if (params[i] == TOKEN_READ) {
            ++reads;
        } else {
            return ERROR_INVALID_PARAMETER;
        }
    }
    // Two bytes of the reply hold its length, which leaves room for 98 answers. A packet that
    // reads nothing needs no data buffer.
    if (reads && (!data || dataMax < REPLY_SIZE || reads > REPLY_SIZE - 2))
        return ERROR_INVALID_PARAMETER;
    // The whole flag byte is replaced, including the bit setCapability controls, and the next
    // status read returns it.
    flags_ = params[2];
    std::vector<BYTE> answers;
    for (ULONG i = STATUS_SIZE; i < length; ++i) {
        if (params[i] == TOKEN_SEND) {
            ++i;
            if (stick_)
                stick_->send(params[i]);
        } else {
            // Answers are collected apart and copied after the loop, so a caller using one buffer
            // for both packets does not have its remaining tokens overwritten.
            answers.push_back(stick_ ? stick_->receive() : 0);
        }
    }
    if (reads) {
        auto* reply = static_cast<BYTE*>(data);
        // The length counts its own two bytes: one answer gives 3.
        put16(reply, 2 + reads);
        std::memcpy(reply + 2, answers.data(), answers.size());
    }
    return NO_ERROR;
}

void PointingDriver::setDeviceKind(USHORT kind) {
    std::lock_guard guard(lock_);
    kind_ = kind;
}
void PointingDriver::setCapability(bool capable) {
    std::lock_guard guard(lock_);
    // Changes bit 0 alone; the other flags keep what the last status write stored.
    flags_ = static_cast<BYTE>(capable ? (flags_ | 1) : (flags_ & ~1));
}
void PointingDriver::failFunction(ULONG function, APIRET rc) {
    std::lock_guard guard(lock_);
    // NO_ERROR removes the entry, which returns the function to its normal handling.
    if (rc == NO_ERROR)
        failures_.erase(function);
    else
        failures_[function] = rc;
}
void PointingDriver::setOpenResult(APIRET rc) {
    std::lock_guard guard(lock_);
    openResult_ = rc;
}
void PointingDriver::setLogging(bool on) {
    std::lock_guard guard(lock_);
    logging_ = on;
}
BYTE PointingDriver::flags() const {
    std::lock_guard guard(lock_);
    return flags_;
}
std::array<BYTE, 18> PointingDriver::scrollParameters() const {
    std::lock_guard guard(lock_);
    return scrollParams_;
}
bool PointingDriver::scrollParametersSet() const {
    std::lock_guard guard(lock_);
    return scrollParamsSet_;
}
USHORT PointingDriver::scrollModeCommand() const {
    std::lock_guard guard(lock_);
    return scrollModeCommand_;
}
USHORT PointingDriver::scrollModeValue() const {
    std::lock_guard guard(lock_);
    return scrollModeValue_;
}
APIRET PointingDriver::openResult() const {
    std::lock_guard guard(lock_);
    return openResult_;
}

}  // namespace host
