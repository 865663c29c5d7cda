// A ZPixmap image in a shared-memory segment the X server reads and writes directly. Made and
// used with the lock of the connection it is made on held.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

namespace host::x11 {

class ShmImage {
  public:
    ShmImage() = default;
    ~ShmImage() { reset(); }
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    // A fresh image of that size (contents undefined); false when the server refused it.
    bool create(Display* d, int width, int height);
    void reset();

    XImage* image() const { return image_; }
    ShmSeg segment() const { return info_.shmseg; }
    int width() const { return image_ ? image_->width : 0; }
    int height() const { return image_ ? image_->height : 0; }
    // Row y counted from the top, as X stores it; 32 bits a pel, 0x00RRGGBB.
    std::uint32_t* row(int y) const {
        return reinterpret_cast<std::uint32_t*>(image_->data + y * image_->bytes_per_line);
    }

  private:
    Display* display_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo info_{};
};

}  // namespace host::x11
