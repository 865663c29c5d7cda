/*
 * Wraps an image in a memory device context, a presentation space and a 32-bit bitmap, so graphics
 * code can draw on it and a test can read the result back as an image. Each handle needs the one
 * before it, so they are made as context, space, bitmap and released in the reverse order.
 */
#include "tests/support/memory_bitmap.h"

#include <cstring>
#include <stdexcept>

#include "host/graphics.h"
#include "host/sim/screen.h"

namespace testing_support {

MemoryBitmap::MemoryBitmap(const host::Image& image) {
    hdc_ = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL page{0, 0};
    hps_ = GpiCreatePS(0, hdc_, &page, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    BITMAPINFOHEADER2 header;
    std::memset(&header, 0, sizeof header);
    header.cbFix = sizeof header;
    header.cx = static_cast<ULONG>(image.width);
    header.cy = static_cast<ULONG>(image.height);
    header.cPlanes = 1;
    header.cBitCount = 32;
    auto* init = reinterpret_cast<PBYTE>(const_cast<std::uint32_t*>(image.pels.data()));
    hbm_ = GpiCreateBitmap(hps_, &header, CBM_INIT, init, nullptr);
    if (!hdc_ || !hps_ || !hbm_ || GpiSetBitmap(hps_, hbm_) == HBM_ERROR)
        throw std::runtime_error("memory bitmap could not be made");
}

MemoryBitmap::MemoryBitmap(LONG width, LONG height, std::uint32_t fill)
    : MemoryBitmap(host::Image(width, height, fill)) {}

MemoryBitmap::~MemoryBitmap() {
    // A bitmap cannot be deleted while it is selected into a presentation space, so it is
    // deselected first.
    GpiSetBitmap(hps_, 0);
    GpiDeleteBitmap(hbm_);
    GpiDestroyPS(hps_);
    DevCloseDC(hdc_);
}

host::Image MemoryBitmap::pels() const {
    return *host::sim::bitmapPixels(hbm_);
}

host::Image numberedImage(LONG width, LONG height) {
    host::Image image(width, height);
    // Row goes in the second byte and column in the lowest: x = 3, y = 2 gives 0x10203.
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            image.at(x, y) =
                0x10000u | static_cast<std::uint32_t>(y << 8) | static_cast<std::uint32_t>(x);
    return image;
}

}  // namespace testing_support
