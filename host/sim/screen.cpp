/*
 * Keeps the simulated desktop, a background colour and a stack of areas, in one shared object
 * behind its own lock, and paints it into a frame the caller supplies. Calls that alter the scene
 * do so under that lock, let it go, and then report the change to the screen module. The read-back
 * calls hand out copies, taken from the composed screen or from the graphics state under its
 * separate lock.
 */
#include "host/sim/screen.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "host/event_log.h"
#include "host/graphics/graphics_state.h"
#include "host/graphics/png_file.h"
#include "host/graphics/screen.h"
#include "host/sim/desktop_scene.h"

namespace host::sim {
namespace {

constexpr std::uint32_t kDefaultBackground = 0x008080;

struct Area {
    int id;
    RECTL rect;
    std::uint32_t rgb;  // when image is empty
    Image image;
};

// The order of areas is the stacking order: new ones go to the end and are painted last.
struct Scene {
    std::mutex lock;
    std::uint32_t background = kDefaultBackground;
    std::vector<Area> areas;
    int nextId = 1;
};

// Allocated once and never deleted, so a thread still painting while the process exits finds it
// intact.
Scene& scene() {
    static auto* s = new Scene;
    return *s;
}

void paintArea(const gfx::PixelView& frame, const Area& area) {
    const LONG x0 = std::max<LONG>(area.rect.xLeft, 0);
    const LONG y0 = std::max<LONG>(area.rect.yBottom, 0);
    const LONG x1 = std::min<LONG>(area.rect.xRight, frame.width);
    const LONG y1 = std::min<LONG>(area.rect.yTop, frame.height);
    for (LONG y = y0; y < y1; ++y) {
        std::uint32_t* row = frame.row(y);
        for (LONG x = x0; x < x1; ++x) {
            // Image pels are counted from the area's own corner, not the clipped one: with xLeft
            // at -10, screen column 0 shows image column 10.
            row[x] = area.image.pels.empty()
                         ? area.rgb
                         : area.image.at(x - area.rect.xLeft, y - area.rect.yBottom);
        }
    }
}

}  // namespace

void paintDesktopScene(const gfx::PixelView& frame) {
    Scene& s = scene();
    std::lock_guard guard(s.lock);
    for (LONG y = 0; y < frame.height; ++y)
        std::fill_n(frame.row(y), frame.width, s.background);
    for (const Area& area : s.areas)
        paintArea(frame, area);
}

void setDesktopBackground(std::uint32_t rgb) {
    {
        Scene& s = scene();
        std::lock_guard guard(s.lock);
        s.background = rgb & 0xFFFFFF;
    }
    // The lock must be free by now: paintDesktopScene takes the same non-recursive mutex, so a
    // repaint started from this call would deadlock.
    screen::desktopChanged();
}

int addDesktopArea(const RECTL& rect, std::uint32_t rgb) {
    int id;
    {
        Scene& s = scene();
        std::lock_guard guard(s.lock);
        id = s.nextId++;
        s.areas.push_back({id, rect, rgb & 0xFFFFFF, Image()});
    }
    screen::desktopChanged();
    return id;
}

int addDesktopImage(POINTL at, Image image) {
    int id;
    {
        Scene& s = scene();
        std::lock_guard guard(s.lock);
        id = s.nextId++;
        // Right and top are exclusive: an image 4 wide at x 10 covers columns 10 to 13. The size
        // is read before the image is moved away.
        const RECTL rect{at.x, at.y, at.x + image.width, at.y + image.height};
        s.areas.push_back({id, rect, 0, std::move(image)});
    }
    screen::desktopChanged();
    return id;
}

bool removeDesktopArea(int id) {
    bool removed;
    {
        Scene& s = scene();
        std::lock_guard guard(s.lock);
        removed = std::erase_if(s.areas, [id](const Area& a) { return a.id == id; }) > 0;
    }
    if (removed)
        screen::desktopChanged();
    return removed;
}

void resetDesktop() {
    {
        Scene& s = scene();
        std::lock_guard guard(s.lock);
        s.background = kDefaultBackground;
        // nextId is left alone, so an id handed out before the reset can't remove an area added
        // after it.
        s.areas.clear();
    }
    screen::desktopChanged();
}

Image screenPixels(const RECTL& area) {
    return screen::compose(area);
}

std::optional<Image> bitmapPixels(HBITMAP hbm) {
    gfx::Graphics& g = gfx::graphics();
    std::lock_guard guard(g.lock);
    auto it = g.bitmaps.find(hbm);
    if (it == g.bitmaps.end())
        return std::nullopt;
    Image image;
    image.width = it->second.surface.width;
    image.height = it->second.surface.height;
    image.pels = it->second.surface.pels;
    return image;
}

std::optional<Image> spacePixels(HPS hps) {
    gfx::Graphics& g = gfx::graphics();
    {
        std::lock_guard guard(g.lock);
        auto it = g.spaces.find(hps);
        if (it == g.spaces.end())
            return std::nullopt;
        if (it->second.kind != gfx::SpaceKind::screen) {
            gfx::PixelView view;
            if (!gfx::targetView(g, it->second, view))
                return std::nullopt;
            Image image(view.width, view.height);
            for (LONG y = 0; y < view.height && view.width > 0; ++y)
                std::copy_n(view.row(y), view.width, &image.at(0, y));
            return image;
        }
    }
    // Only a screen space gets here, with the graphics lock already released.
    const SIZEL size = screen::size();
    return screen::compose({0, 0, size.cx, size.cy});
}

bool writeScreenPng(const std::string& path) {
    const SIZEL size = screen::size();
    return writeScreenPng(path, {0, 0, size.cx, size.cy});
}

// The event is recorded after the file is written, so a failure leaves no event.
bool writeScreenPng(const std::string& path, const RECTL& area) {
    if (!png::write(path, screen::compose(area)))
        return false;
    log::record("snapshot",
                {{"path", path}, {"rect", {area.xLeft, area.yBottom, area.xRight, area.yTop}}});
    return true;
}

}  // namespace host::sim
