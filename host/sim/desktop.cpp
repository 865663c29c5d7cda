/*
 * Holds the simulated screen size, the pointer position and the scripted outcome of a tracking
 * move behind one lock, and writes what happens to our own windows to the event log. The free
 * functions at the end look up the desktop in use and reach these members only when it is the
 * simulated one.
 */
#include "host/sim/desktop.h"

#include <algorithm>

#include "host/event_log.h"
#include "host/sim/sim_desktop.h"

namespace host::sim {

SIZEL SimDesktop::screenSize() {
    std::lock_guard guard(lock_);
    return screen_;
}

POINTL SimDesktop::pointerPos() {
    // Relaxed order is enough: the counter is a plain tally and no other data depends on it.
    pointerQueries_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard guard(lock_);
    return pointer_;
}

void SimDesktop::ownWindowChanged(HWND hwnd, const SWP& pos, bool showing) {
    log::record("own-window", {{"hwnd", hwnd},
                               {"x", pos.x},
                               {"y", pos.y},
                               {"cx", pos.cx},
                               {"cy", pos.cy},
                               {"showing", showing}});
}

void SimDesktop::ownWindowDestroyed(HWND hwnd) {
    log::record("own-window-destroyed", {{"hwnd", hwnd}});
}

BOOL SimDesktop::trackRect(TRACKINFO& info) {
    // The script is copied out under the lock, so the arithmetic and the logging run without it.
    // It is not used up: it applies to later calls too until scriptTrackMove() replaces it.
    std::optional<POINTL> offset;
    {
        std::lock_guard guard(lock_);
        offset = trackOffset_;
    }
    RECTL& r = info.rclTrack;
    if (offset) {
        const RECTL& b = info.rclBoundary;
        // The size is taken before r is overwritten. With a boundary from 0 to 100, a rectangle 30
        // wide at 60 moved by 20 would start at 80; the limit 100 - 30 = 70 wins and it ends at
        // 100.
        LONG cx = r.xRight - r.xLeft, cy = r.yTop - r.yBottom;
        // Keep the rectangle inside the boundary; one larger than it sticks to the left/bottom.
        LONG x = std::max(std::min(r.xLeft + offset->x, b.xRight - cx), b.xLeft);
        LONG y = std::max(std::min(r.yBottom + offset->y, b.yTop - cy), b.yBottom);
        r = {x, y, x + cx, y + cy};
    }
    // A cancelled track is recorded too, with the rectangle as the caller passed it.
    log::record("track", {{"result", offset.has_value()},
                          {"x", r.xLeft},
                          {"y", r.yBottom},
                          {"cx", r.xRight - r.xLeft},
                          {"cy", r.yTop - r.yBottom}});
    return offset ? TRUE : FALSE;
}

void SimDesktop::setScreenSize(LONG cx, LONG cy) {
    std::lock_guard guard(lock_);
    screen_ = {cx, cy};
}

void SimDesktop::setPointerPos(LONG x, LONG y) {
    std::lock_guard guard(lock_);
    pointer_ = {x, y};
}

void SimDesktop::scriptTrackMove(std::optional<POINTL> offset) {
    std::lock_guard guard(lock_);
    trackOffset_ = offset;
}

SimDesktop* simDesktop() {
    // Null when another backend is in use, which is what the callers below test for.
    return dynamic_cast<SimDesktop*>(&host::desktop());
}

void setScreenSize(LONG cx, LONG cy) {
    if (SimDesktop* d = simDesktop())
        d->setScreenSize(cx, cy);
}

void setPointerPos(LONG x, LONG y) {
    if (SimDesktop* d = simDesktop())
        d->setPointerPos(x, y);
    else
        host::desktop().movePointer({x, y});  // a real display's pointer, as a scenario asks
}

void scriptTrackMove(std::optional<POINTL> offset) {
    if (SimDesktop* d = simDesktop())
        d->scriptTrackMove(offset);
}

}  // namespace host::sim
