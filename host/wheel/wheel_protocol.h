// What the server and the virtual wheel service say over the service's socket. The service
// answers a connection with one byte (Done: the connection has a wheel of its own), then each
// request with one byte; a refused connection is closed after its answer.
#pragma once

#include <cstdint>

namespace host::wheel {

constexpr const char* DEFAULT_SOCKET = "/run/ambidex-wheel.socket";
constexpr const char* DEVICE_NAME = "Ambidex virtual wheel";

// One input event for the connection's wheel; the service adds the report that ends it.
// EV_REL with REL_WHEEL or REL_HWHEEL in detents, or their high-resolution forms in 120ths.
struct WheelRequest {
    std::uint16_t type;
    std::uint16_t code;
    std::int32_t value;
};
static_assert(sizeof(WheelRequest) == 8);

enum class WheelReply : std::uint8_t {
    Done = 0,
    NotAWheelEvent = 1,  // anything but the four wheel axes: never a key, never motion
    TooLarge = 2,        // more than MAX_DETENTS in one request
    TooFast = 3,         // over the rate a connection may ask for; dropped
    NotAllowed = 4,      // the peer is neither at a local seat nor in the service's group
    NoDevice = 5,        // the service could not make the device (or has too many)
};

constexpr int MAX_DETENTS = 10;
constexpr int HIGH_RESOLUTION = 120;  // high-resolution units in one detent

const char* describe(WheelReply reply);

}  // namespace host::wheel
