// The pel engine behind GpiBitBlt and GpiLine: plain copies, nearest-pel stretches and the
// 256 ternary raster operations over 32-bit surfaces. No handles, no locks: callers resolve
// presentation spaces to views first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/types.h"

namespace host::gfx {

// A block of 32-bit pels, row 0 at the bottom; row y starts at pels + y * stride.
struct PixelView {
    std::uint32_t* pels = nullptr;
    LONG width = 0;
    LONG height = 0;
    std::ptrdiff_t stride = 0;

    std::uint32_t* row(LONG y) const { return pels + static_cast<std::ptrdiff_t>(y) * stride; }
};

// A raster operation's bit for (pattern, source, target) is bit P*4 + S*2 + D of the code.
constexpr bool ropUsesSource(std::uint8_t rop) {
    return ((rop >> 2) & 0x33) != (rop & 0x33);
}
constexpr bool ropUsesTarget(std::uint8_t rop) {
    return ((rop >> 1) & 0x55) != (rop & 0x55);
}

// Combines pattern, source and target pels by a ternary raster operation.
std::uint32_t applyRop(std::uint8_t rop, std::uint32_t pattern, std::uint32_t source,
                       std::uint32_t target);

// Transfers sourceRect of source onto targetRect of target; both rectangles are normalised
// (right >= left, top >= bottom). Equal sizes copy pel for pel. An enlargement by a whole
// factor k (the target k times the source, plus fewer than k pels) repeats each source pel k
// times from the lower-left corner, target pel i showing source pel i / k, the last few pels
// the one past the source's edge; other sizes pick the source pel under each target pel's
// centre. Target pels outside the target and those whose
// source pel lies outside the source are left alone. source may be null when the raster
// operation does not read it, and may be the same surface as target.
void blit(const PixelView& target, const RECTL& targetRect, const PixelView* source,
          const RECTL& sourceRect, std::uint8_t rop, std::uint32_t pattern);

// A one-pel line from a to b, both included, clipped to the view.
void line(const PixelView& target, POINTL a, POINTL b, std::uint32_t colour);

}  // namespace host::gfx
