/*
 * Turns the numeric function and input source into fixed phrases for display; values outside the
 * known ranges read as "N".
 */
#include "tools/control/status_text.h"

namespace control {

const char* functionText(BYTE func) {
    switch (func) {
        case 3:
            return "M (the magnifier lens)";
        case 4:
            return "V (moving windows)";
        case 2:
            return "S (scrolling the window under the mouse pointer)";
        default:
            return "N (scrolling the window under the mouse pointer)";
    }
}

std::string sourceText(BYTE source) {
    static const char letters[] = "NAB32S";
    if (source == 6)
        return "S (the serial mouse)";
    // The source counts from 1 and the array from 0: source 4 picks letters[3], which is '3'.
    if (source >= 2 && source <= 5)
        return std::string(1, letters[source - 1]) +
               " (the pointing-device driver in a second-device mode)";
    return "N (the pointing-device driver as it is)";
}

}  // namespace control
