// A wl_shm buffer in a memfd of our own: 32-bit XRGB pels (0x00RRGGBB), which every
// compositor takes. The compositor says when it has let go of it (busy until then).
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

namespace host::wayland {

class ShmBuffer {
  public:
    ShmBuffer() = default;
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    // With the connection's lock held. stride 0: width * 4.
    bool create(wl_shm* shm, int width, int height, int stride = 0,
                std::uint32_t format = WL_SHM_FORMAT_XRGB8888);
    void reset();

    wl_buffer* buffer() const { return buffer_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    std::uint32_t format() const { return format_; }
    std::uint32_t* row(int y) const {
        return reinterpret_cast<std::uint32_t*>(static_cast<char*>(data_) +
                                                static_cast<std::size_t>(stride_) * y);
    }
    bool busy() const { return busy_; }
    void setBusy() { busy_ = true; }  // attached and committed: ours again at its release

  private:
    wl_buffer* buffer_ = nullptr;
    void* data_ = nullptr;
    std::size_t size_ = 0;
    int width_ = 0, height_ = 0, stride_ = 0;
    std::uint32_t format_ = 0;
    bool busy_ = false;
};

}  // namespace host::wayland
