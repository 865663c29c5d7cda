// Our top-level windows on the display: one override-redirect X window each, painted from the
// window's backing store with XShmPutImage, and screen reads from the root with XShmGetImage;
// both, and the moves of shown windows, on the drawing connection.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/event_log.h"
#include "host/win/window_internal.h"
#include "host/x11/coords.h"
#include "host/x11/x11_desktop_impl.h"

namespace host::x11 {
namespace {

constexpr size_t kKeptReads = 6;  // root-read images kept, by size (the lens has few sizes)

}  // namespace

void X11Desktop::ownWindowChanged(HWND hwnd, const SWP& pos, bool showing) {
    Display* d = conn_.display();
    // A window that paints itself and is invalidated before it moves (the lens) has a paint
    // owed: the put of that paint carries the move to the display in the same write, so the
    // X server wakes once for both and the window never shows its old picture at its new
    // place. Asked before our locks are taken, the window system's being taken inside.
    const bool paintOwed = win::isInvalid(hwnd);
    ::Window xid;
    bool moveShown = false;
    XWindowChanges c{};
    {
        XLock lock(conn_);
        OwnWindow& w = own_[hwnd];
        const bool existed = w.xid != 0;
        const XRect r = toX(RECTL{pos.x, pos.y, pos.x + std::max<LONG>(pos.cx, 1),
                                  pos.y + std::max<LONG>(pos.cy, 1)},
                            tree_->screenHeight());
        w.cx = pos.cx;
        w.cy = pos.cy;
        const bool show = showing && pos.cx > 0 && pos.cy > 0;
        moveShown = existed && show && w.mapped;
        if (moveShown) {
            c.x = r.x;
            c.y = r.y;
            c.width = r.cx;
            c.height = r.cy;
            c.stack_mode = Above;
        } else {
            draw_.settle();
            if (!existed) {
                XSetWindowAttributes a{};
                a.override_redirect = True;
                a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask;
                a.background_pixmap = None;  // no flash of a colour before the first paint
                w.xid = XCreateWindow(d, conn_.root(), r.x, r.y, r.cx, r.cy, 0, CopyFromParent,
                                      InputOutput, CopyFromParent,
                                      CWOverrideRedirect | CWEventMask | CWBackPixmap, &a);
                tree_->addOwn(w.xid);
            } else {
                XMoveResizeWindow(d, w.xid, r.x, r.y, r.cx, r.cy);
            }
            if (show)
                XMapRaised(d, w.xid);
            else if (w.mapped)
                XUnmapWindow(d, w.xid);
            w.mapped = show;
            // Drawing after this (a screen read of what a hidden lens uncovered, the first
            // picture of a new window) goes on another connection: it must find this done.
            if (draw_.separate())
                XSync(d, False);
            else
                XFlush(d);
            if (!existed) {
                DrawConnection::Lock draw(draw_);
                drawn_[hwnd].xid = w.xid;
            }
        }
        xid = w.xid;
    }
    if (moveShown) {
        // Our windows stay in front of other programs' windows. A shown window that moves (the
        // lens, up to 60 times a second) is placed and raised by one request, which also costs
        // the X server one configure and its notify event rather than two. It goes with the
        // pictures and screen reads, so a read after it finds it done, and without the main
        // connection's lock, which the service thread woken by its notify event then takes.
        DrawConnection::Lock draw(draw_);
        const std::uint32_t values[] = {static_cast<std::uint32_t>(c.x),
                                        static_cast<std::uint32_t>(c.y),
                                        static_cast<std::uint32_t>(c.width),
                                        static_cast<std::uint32_t>(c.height), XCB_STACK_MODE_ABOVE};
        xcb_configure_window(draw_.xcb(), static_cast<xcb_window_t>(xid),
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        // A window that never put a picture of its own leaves its paints to the window system,
        // which puts nothing: its move goes out now. A held one goes with the owed put, or
        // with anything sent on the drawing connection before it (a read, the wait of
        // settle() before a change on the main connection), or when its paint ends with no
        // picture after all.
        auto drawn = drawn_.find(hwnd);
        if (paintOwed && drawn != drawn_.end() && drawn->second.paints)
            drawn->second.moveHeld = true;
        else
            draw_.flush();
        draw_.sent();
    }
    if (!log::wanted())
        return;  // a moving lens changes its window up to 60 times a second
    log::record("own-window", {{"hwnd", hwnd},
                               {"xid", xid},
                               {"x", pos.x},
                               {"y", pos.y},
                               {"cx", pos.cx},
                               {"cy", pos.cy},
                               {"showing", showing}});
}

void X11Desktop::ownWindowDestroyed(HWND hwnd) {
    ::Window xid = 0;
    {
        XLock lock(conn_);
        auto it = own_.find(hwnd);
        if (it == own_.end())
            return;
        xid = it->second.xid;
        {
            DrawConnection::Lock draw(draw_);
            drawn_.erase(hwnd);
        }
        // What was drawn on it (a held move among it) reaches the window before it goes.
        draw_.settle();
        XDestroyWindow(conn_.display(), xid);
        tree_->removeOwn(xid);
        own_.erase(it);
        XFlush(conn_.display());
    }
    log::record("own-window-destroyed", {{"hwnd", hwnd}, {"xid", xid}});
}

void X11Desktop::ownWindowLeftUnpainted(HWND hwnd) {
    DrawConnection::Lock lock(draw_);
    auto it = drawn_.find(hwnd);
    if (it == drawn_.end() || !it->second.moveHeld)
        return;
    it->second.moveHeld = false;
    draw_.flush();
}

void X11Desktop::present(HWND hwnd, const gfx::PixelView& store) {
    DrawConnection::Lock lock(draw_);
    Display* d = draw_.display();
    auto it = drawn_.find(hwnd);
    if (it == drawn_.end() || store.width <= 0 || store.height <= 0) {
        draw_.flush();  // a move that waited for this paint still goes out
        return;
    }
    Drawn& w = it->second;
    // The segment is ours to write again only once the server has carried out the last put
    // from it. Any later answer says so (the lens's next screen read, as a rule), so a wait of
    // our own is needed only when none came.
    if (w.putPending && draw_.answers() == w.putAnswers)
        draw_.sync();
    w.putPending = false;
    if (w.image.width() != store.width || w.image.height() != store.height)
        if (!w.image.create(d, store.width, store.height)) {
            draw_.flush();
            return;
        }
    // The store's row 0 is the bottom one; X counts from the top.
    for (LONG y = 0; y < store.height; ++y)
        std::memcpy(w.image.row(static_cast<int>(store.height - 1 - y)), store.row(y),
                    static_cast<size_t>(store.width) * 4);
    w.paints = true;
    w.moveHeld = false;
    w.putPending = true;
    w.putAnswers = draw_.answers();
    const auto cx = static_cast<std::uint16_t>(store.width);
    const auto cy = static_cast<std::uint16_t>(store.height);
    xcb_shm_put_image(draw_.xcb(), static_cast<xcb_drawable_t>(w.xid),
                      static_cast<xcb_gcontext_t>(XGContextFromGC(draw_.gc())), cx, cy, 0, 0, cx,
                      cy, 0, 0, static_cast<std::uint8_t>(w.image.image()->depth),
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, static_cast<xcb_shm_seg_t>(w.image.segment()),
                      0);
    draw_.flush();
    draw_.sent();
}

bool X11Desktop::readScreen(const RECTL& area, const gfx::PixelView& out) {
    DrawConnection::Lock lock(draw_);
    Display* d = draw_.display();
    const int w = static_cast<int>(area.xRight - area.xLeft);
    const int h = static_cast<int>(area.yTop - area.yBottom);
    auto it = std::find_if(reads_.begin(), reads_.end(), [&](const auto& image) {
        return image->width() == w && image->height() == h;
    });
    if (it == reads_.end()) {
        auto image = std::make_unique<ShmImage>();
        if (!image->create(d, w, h))
            return false;
        if (reads_.size() == kKeptReads)
            reads_.erase(reads_.begin());
        reads_.push_back(std::move(image));
        it = reads_.end() - 1;
    } else if (it != reads_.end() - 1) {
        std::rotate(it, it + 1, reads_.end());  // the most recent size last
        it = reads_.end() - 1;
    }
    ShmImage& image = **it;
    // area is already inside the screen: X refuses a read that leaves it.
    const XRect r = toX(area, tree_->screenHeight());
    xcb_connection_t* c = draw_.xcb();
    const xcb_shm_get_image_cookie_t asked = xcb_shm_get_image(
        c, static_cast<xcb_drawable_t>(draw_.root()), static_cast<std::int16_t>(r.x),
        static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(w),
        static_cast<std::uint16_t>(h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
        static_cast<xcb_shm_seg_t>(image.segment()), 0);
    xcb_generic_error_t* error = nullptr;
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(c, asked, &error);
    const bool read = reply != nullptr;
    std::free(reply);
    std::free(error);
    draw_.answered();
    if (!read)
        return false;
    for (int y = 0; y < h; ++y)
        std::memcpy(out.row(y), image.row(h - 1 - y), static_cast<size_t>(w) * 4);
    return true;
}

}  // namespace host::x11
