// A memory presentation space with a 32-bit bitmap selected, for graphics tests: made from an
// image (bottom row first) and read back as one.
#pragma once

#include "host/graphics/image.h"
#include "host/types.h"

namespace testing_support {

class MemoryBitmap {
  public:
    explicit MemoryBitmap(const host::Image& pels);
    MemoryBitmap(LONG width, LONG height, std::uint32_t fill);
    ~MemoryBitmap();
    MemoryBitmap(const MemoryBitmap&) = delete;
    MemoryBitmap& operator=(const MemoryBitmap&) = delete;

    HPS hps() const { return hps_; }
    HBITMAP hbm() const { return hbm_; }
    host::Image pels() const;

  private:
    HDC hdc_ = 0;
    HPS hps_ = 0;
    HBITMAP hbm_ = 0;
};

// An image whose every pel differs: 0xYYXX + 0x10000 (x, y < 256), so a misplaced pel shows.
host::Image numberedImage(LONG width, LONG height);

}  // namespace testing_support
