// Our top-level windows on the compositor: one overlay surface each, painted from the
// window's backing store through shm buffers, and screen reads through the family's capture,
// which sees our surfaces as the user does.
#include <algorithm>
#include <cstring>

#include "host/event_log.h"
#include "host/graphics/screen.h"
#include "host/wayland/wayland_desktop_impl.h"

namespace host::wayland {
namespace {

constexpr int kConfigureMs = 1000;
constexpr size_t kBuffersPerWindow = 3;  // one shown, one on its way, one being painted

}  // namespace

void WaylandDesktop::showSurface(OwnSurface& w) {
    w.surface = wl_compositor_create_surface(conn_.compositor());
    w.overlay = family_.overlay->make(w.surface, "ambidex", false);
    w.overlay->place(w.rect);
    wl_surface_commit(w.surface);
    conn_.dispatchUntil([&] { return w.overlay->configured(); }, kConfigureMs);
    w.shown = true;
}

void WaylandDesktop::hideSurface(OwnSurface& w) {
    if (!w.surface)
        return;
    w.overlay.reset();
    wl_surface_destroy(w.surface);
    w.surface = nullptr;
    w.buffers.clear();
    w.shown = false;
    for (const auto& [hwnd, o] : own_)
        if (&o == &w && hwnd == pointerOn_)
            pointerOn_ = 0;
    // The window below gets no pointer focus back until the cursor moves.
    if (family_.pointer)
        family_.pointer->nudge();
}

void WaylandDesktop::ownWindowChanged(HWND hwnd, const SWP& pos, bool showing) {
    bool fresh = false;
    {
        WlLock lock(conn_);
        if (!family_.overlay || conn_.lost())
            return;
        OwnSurface& w = own_[hwnd];
        const LONG height = conn_.outputSize().cy;
        const OutRect r{static_cast<int>(pos.x), static_cast<int>(height - (pos.y + pos.cy)),
                        static_cast<int>(std::max<LONG>(pos.cx, 1)),
                        static_cast<int>(std::max<LONG>(pos.cy, 1))};
        const bool show = showing && pos.cx > 0 && pos.cy > 0;
        w.rect = r;
        if (show && !w.surface) {
            showSurface(w);
            fresh = true;
        } else if (show) {
            w.overlay->place(r);
            wl_surface_commit(w.surface);
        } else {
            hideSurface(w);
        }
        conn_.flush();
    }
    log::record("own-window", {{"hwnd", hwnd},
                               {"x", pos.x},
                               {"y", pos.y},
                               {"cx", pos.cx},
                               {"cy", pos.cy},
                               {"showing", showing}});
    if (fresh)  // its first picture, now that a buffer may be attached
        screen::presentWindow(hwnd);
}

void WaylandDesktop::ownWindowDestroyed(HWND hwnd) {
    {
        WlLock lock(conn_);
        auto it = own_.find(hwnd);
        if (it == own_.end())
            return;
        hideSurface(it->second);
        own_.erase(it);
        conn_.flush();
    }
    log::record("own-window-destroyed", {{"hwnd", hwnd}});
}

void WaylandDesktop::present(HWND hwnd, const gfx::PixelView& store) {
    WlLock lock(conn_);
    auto it = own_.find(hwnd);
    if (it == own_.end() || !it->second.surface || !it->second.overlay->configured() ||
        store.width <= 0 || store.height <= 0 || conn_.lost())
        return;
    OwnSurface& w = it->second;
    const int width = static_cast<int>(store.width), height = static_cast<int>(store.height);
    ShmBuffer* buffer = nullptr;
    for (auto& b : w.buffers)
        if (!b->busy() && b->width() == width && b->height() == height)
            buffer = b.get();
    if (!buffer) {
        // Buffers of another size go; a busy one stays until the compositor lets it go.
        std::erase_if(w.buffers, [&](const auto& b) {
            return !b->busy() && (b->width() != width || b->height() != height);
        });
        if (w.buffers.size() >= kBuffersPerWindow)
            return;  // the compositor holds every one: this picture is skipped, the next comes
        auto fresh = std::make_unique<ShmBuffer>();
        if (!fresh->create(conn_.shm(), width, height))
            return;
        buffer = fresh.get();
        w.buffers.push_back(std::move(fresh));
    }
    // The store's row 0 is the bottom one; the buffer counts from the top.
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer->row(height - 1 - y), store.row(y), static_cast<size_t>(width) * 4);
    wl_surface_attach(w.surface, buffer->buffer(), 0, 0);
    wl_surface_damage(w.surface, 0, 0, width, height);
    wl_surface_commit(w.surface);
    buffer->setBusy();
    conn_.flush();
}

bool WaylandDesktop::readScreen(const RECTL& area, const gfx::PixelView& out) {
    WlLock lock(conn_);
    if (!family_.capture || conn_.lost())
        return false;
    const OutRect r = toOutput(area);
    std::vector<std::uint32_t> rows;
    if (!family_.capture->capture(r, rows))
        return false;
    // The capture's rows come from the top; the caller's from the bottom.
    for (int y = 0; y < r.cy; ++y)
        std::memcpy(out.row(y), rows.data() + static_cast<size_t>(r.cy - 1 - y) * r.cx,
                    static_cast<size_t>(r.cx) * 4);
    return true;
}

}  // namespace host::wayland
