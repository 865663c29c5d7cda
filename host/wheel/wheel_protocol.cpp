/*
 * Turns a service answer into text for error messages. The strings are literals, so callers need
 * not free or copy them.
 */
#include "host/wheel/wheel_protocol.h"

namespace host::wheel {

const char* describe(WheelReply reply) {
    switch (reply) {
        case WheelReply::Done:
            return "done";
        case WheelReply::NotAWheelEvent:
            return "refused: only wheel events are served";
        case WheelReply::TooLarge:
            return "refused: too many detents in one request";
        case WheelReply::TooFast:
            return "refused: too many requests a second";
        case WheelReply::NotAllowed:
            return "refused: the user is neither at a local seat nor in the group ambidex";
        case WheelReply::NoDevice:
            return "the service could not make a virtual wheel";
    }
    // Reached when the byte from the socket matches no enumerator, for example 6.
    return "an unknown answer";
}

}  // namespace host::wheel
