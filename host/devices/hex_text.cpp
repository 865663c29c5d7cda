/*
 * Builds the text by table lookup, high four bits first, so 0x1F gives "1F"; a null pointer gives
 * an empty string whatever the count.
 */
#include "host/devices/hex_text.h"

namespace host {

std::string hexText(const void* bytes, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    if (!p)
        return out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            out += ' ';
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0xF];
    }
    return out;
}

}  // namespace host
