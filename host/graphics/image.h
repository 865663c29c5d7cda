// A block of 32-bit pels (0x00RRGGBB) held by value, row 0 at the bottom: what a test or a
// scenario gives the simulated desktop and what it reads back from the screen or a PNG file.
#pragma once

#include <cstdint>
#include <vector>

#include "host/types.h"

namespace host {

struct Image {
    LONG width = 0;
    LONG height = 0;
    std::vector<std::uint32_t> pels;  // width * height, bottom row first

    Image() = default;
    Image(LONG w, LONG h, std::uint32_t fill = 0)
        : width(w), height(h), pels(static_cast<std::size_t>(w) * h, fill) {}
    std::uint32_t at(LONG x, LONG y) const { return pels[static_cast<std::size_t>(y) * width + x]; }
    std::uint32_t& at(LONG x, LONG y) { return pels[static_cast<std::size_t>(y) * width + x]; }
};

}  // namespace host
