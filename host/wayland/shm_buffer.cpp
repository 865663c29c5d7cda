/*
 * Maps an anonymous memory file for drawing and shares the same memory with the compositor as a
 * wl_buffer. create() begins with reset(), so one object can be remade at another size. setBusy()
 * marks the buffer as handed over, and the release event clears the mark.
 */
#include "host/wayland/shm_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace host::wayland {
namespace {

void onRelease(void* data, wl_buffer*) {
    *static_cast<bool*>(data) = false;
}
const wl_buffer_listener kBufferListener = {onRelease};

}  // namespace

ShmBuffer::~ShmBuffer() {
    reset();
}

bool ShmBuffer::create(wl_shm* shm, int width, int height, int stride, std::uint32_t format) {
    reset();
    if (width <= 0 || height <= 0)
        return false;
    // With stride 0, 100 by 50 pels give 400 bytes a row and 20000 in all.
    stride_ = stride > 0 ? stride : width * 4;
    size_ = static_cast<std::size_t>(stride_) * height;
    const int fd = memfd_create("ambidex-shm", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    if (ftruncate(fd, static_cast<off_t>(size_)) != 0) {
        close(fd);
        return false;
    }
    data_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data_ == MAP_FAILED) {
        // MAP_FAILED is not null, so reset() would try to unmap it.
        data_ = nullptr;
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size_));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride_, format);
    // The buffer keeps the pool's memory alive and the mapping outlasts fd, so both can go.
    wl_shm_pool_destroy(pool);
    close(fd);
    // The listener keeps the address of busy_, so the object must not move while the buffer lives.
    wl_buffer_add_listener(buffer_, &kBufferListener, &busy_);
    width_ = width;
    height_ = height;
    format_ = format;
    busy_ = false;
    return true;
}

void ShmBuffer::reset() {
    if (buffer_)
        wl_buffer_destroy(buffer_);
    if (data_)
        munmap(data_, size_);
    buffer_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    width_ = height_ = stride_ = 0;
    busy_ = false;
}

}  // namespace host::wayland
