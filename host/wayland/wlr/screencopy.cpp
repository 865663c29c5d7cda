// Screen reads through zwlr_screencopy_v1: the compositor copies a region of the output, as
// it shows it (our own surfaces included), into a shm buffer of ours. Each copy waits for the
// output's next frame, about 16 ms.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "host/wayland/connection.h"
#include "host/wayland/shm_buffer.h"
#include "host/wayland/wlr/wlr_parts.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace host::wayland::wlr {
namespace {

constexpr int kAnswerMs = 1000;  // a frame comes every 16 ms; a compositor this late is stuck

struct Frame {
    std::uint32_t format = 0, width = 0, height = 0, stride = 0, flags = 0;
    bool described = false, ready = false, failed = false;
};

void onBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t w,
              std::uint32_t h, std::uint32_t stride) {
    auto* f = static_cast<Frame*>(data);
    f->format = format, f->width = w, f->height = h, f->stride = stride;
}
void onFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
    static_cast<Frame*>(data)->flags = flags;
}
void onReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
    static_cast<Frame*>(data)->ready = true;
}
void onFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<Frame*>(data)->failed = true;
}
void onDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t,
              std::uint32_t) {}
void onDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<Frame*>(data)->described = true;
}
const zwlr_screencopy_frame_v1_listener kFrameListener = {onBuffer, onFlags,  onReady,     onFailed,
                                                          onDamage, onDmabuf, onBufferDone};

// A pel of the buffer's format as 0x00RRGGBB.
std::uint32_t toRgb(std::uint32_t pel, std::uint32_t format) {
    if (format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888)
        return ((pel & 0xff) << 16) | (pel & 0xff00) | ((pel >> 16) & 0xff);
    return pel & 0x00ffffff;
}

class Screencopy : public ScreenCapture {
  public:
    Screencopy(Connection& c, zwlr_screencopy_manager_v1* m, std::uint32_t version)
        : c_(c), m_(m), version_(version) {}
    ~Screencopy() override { zwlr_screencopy_manager_v1_destroy(m_); }

    bool capture(const OutRect& area, std::vector<std::uint32_t>& out) override {
        Frame f;
        auto* frame = zwlr_screencopy_manager_v1_capture_output_region(m_, 0, c_.output(), area.x,
                                                                       area.y, area.cx, area.cy);
        zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &f);
        // Version 3 lists every buffer type and then says done; before it, one shm buffer.
        const bool described = c_.dispatchUntil(
            [&] { return f.failed || (version_ >= 3 ? f.described : f.width != 0); }, kAnswerMs);
        if (!described || f.failed || f.width == 0) {
            zwlr_screencopy_frame_v1_destroy(frame);
            return false;
        }
        ShmBuffer& buffer = bufferFor(f);
        if (!buffer.buffer()) {
            zwlr_screencopy_frame_v1_destroy(frame);
            return false;
        }
        zwlr_screencopy_frame_v1_copy(frame, buffer.buffer());
        const bool done = c_.dispatchUntil([&] { return f.ready || f.failed; }, kAnswerMs);
        zwlr_screencopy_frame_v1_destroy(frame);
        if (!done || f.failed)
            return false;
        // An output scaled up gives more pels than the logical area: every logical pel
        // takes the one at its place in the buffer.
        const int fw = static_cast<int>(f.width), fh = static_cast<int>(f.height);
        out.assign(static_cast<std::size_t>(area.cx) * area.cy, 0);
        const bool flipped = f.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
        for (int y = 0; y < area.cy; ++y) {
            const int sy = static_cast<int>(static_cast<long>(y) * fh / area.cy);
            const std::uint32_t* row = buffer.row(flipped ? fh - 1 - sy : sy);
            std::uint32_t* to = out.data() + static_cast<std::size_t>(y) * area.cx;
            if (fw == area.cx) {
                for (int x = 0; x < area.cx; ++x)
                    to[x] = toRgb(row[x], f.format);
            } else {
                for (int x = 0; x < area.cx; ++x)
                    to[x] = toRgb(row[static_cast<long>(x) * fw / area.cx], f.format);
            }
        }
        return true;
    }

  private:
    // One buffer per size and format, kept: the lens reads the same size again and again.
    ShmBuffer& bufferFor(const Frame& f) {
        const std::uint64_t key = (std::uint64_t{f.width} << 40) | (std::uint64_t{f.height} << 16) |
                                  (f.format & 0xffff) | (std::uint64_t{f.stride} << 56);
        if (auto it = buffers_.find(key); it != buffers_.end())
            return *it->second;
        if (buffers_.size() >= 6)  // the lens has few sizes; the others go
            buffers_.clear();
        auto fresh = std::make_unique<ShmBuffer>();
        fresh->create(c_.shm(), static_cast<int>(f.width), static_cast<int>(f.height),
                      static_cast<int>(f.stride), f.format);
        ShmBuffer& kept = *fresh;
        buffers_[key] = std::move(fresh);
        return kept;
    }

    Connection& c_;
    zwlr_screencopy_manager_v1* m_;
    std::uint32_t version_;
    std::unordered_map<std::uint64_t, std::unique_ptr<ShmBuffer>> buffers_;
};

}  // namespace

std::unique_ptr<ScreenCapture> makeScreencopy(Connection& c) {
    const std::uint32_t version =
        std::min<std::uint32_t>(c.offeredVersion(zwlr_screencopy_manager_v1_interface.name), 3);
    auto* manager =
        static_cast<zwlr_screencopy_manager_v1*>(c.bind(&zwlr_screencopy_manager_v1_interface, 3));
    if (!manager)
        return nullptr;
    return std::make_unique<Screencopy>(c, manager, version);
}

}  // namespace host::wayland::wlr
