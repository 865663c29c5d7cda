// Message boxes on the compositor. No font is at hand here, so the text travels in the
// window's title, which the compositor draws where it decorates windows (sway does), and on
// standard error, where every real host prints it too. The caller's thread makes the window
// and then only waits; the service thread paints it and answers it (the button released
// over itself, or the compositor's close), and a lost connection answers it too.
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "host/event_log.h"
#include "host/wayland/wayland_desktop_impl.h"
#include "xdg-shell-client-protocol.h"

namespace host::wayland {
namespace {

constexpr int kBoxWidth = 360;
constexpr int kBoxHeight = 120;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 28;
constexpr int kMargin = 14;

// The listeners get this as their data pointer. messageBox owns it, so it must outlive the
// window's protocol objects.
struct BoxContext {
    WaylandDesktop* desktop;
    MessageBoxSurface* box;
};

std::string titleOf(const std::string& caption, const std::string& text) {
    // An empty caption leaves the text alone, without a colon. With the caption "Error", a text of
    // two lines, "a" and "b", becomes "Error: a b".
    std::string title = caption.empty() ? text : caption + ": " + text;
    for (char& c : title)
        if (c == '\n' || c == '\t')
            c = ' ';
    return title;
}

}  // namespace

MessageBoxSurface::~MessageBoxSurface() {
    // The waiting thread and boxes_ share the box, so the descriptor closes only when the last of
    // them lets go, not while poll still uses it. It is negative when eventfd failed.
    if (answered >= 0)
        close(answered);
}

void WaylandDesktop::paintBox(MessageBoxSurface& box) {
    // The buffer is made at the first paint and reused afterwards. If it cannot be made, nothing
    // is committed.
    if (!box.buffer.buffer() && !box.buffer.create(conn_.shm(), box.cx, box.cy))
        return;
    for (int y = 0; y < box.cy; ++y) {
        std::uint32_t* row = box.buffer.row(y);
        for (int x = 0; x < box.cx; ++x) {
            const bool edge = x == 0 || y == 0 || x == box.cx - 1 || y == box.cy - 1;
            const bool inButton = box.button.contains(x, y);
            const bool buttonEdge = inButton && (x == box.button.x || y == box.button.y ||
                                                 x == box.button.x + box.button.cx - 1 ||
                                                 y == box.button.y + box.button.cy - 1);
            // Borders win over the button's face, which is darker while pressed; the rest is
            // white.
            row[x] = edge || buttonEdge ? 0x606060u
                     : inButton         ? (box.pressed ? 0xb0b0b0u : 0xdcdcdcu)
                                        : 0xffffffu;
        }
    }
    wl_surface_attach(box.surface, box.buffer.buffer(), 0, 0);
    wl_surface_damage(box.surface, 0, 0, box.cx, box.cy);
    // Attach and damage are only pending state until this commit applies them together.
    wl_surface_commit(box.surface);
}

void WaylandDesktop::answerBox(MessageBoxSurface& box) {
    const std::uint64_t one = 1;
    // Adds 1 to the eventfd's counter, which makes it readable. Nothing here reads it back, so it
    // stays readable and a second answer changes nothing for the waiter.
    [[maybe_unused]] ssize_t n = write(box.answered, &one, sizeof one);
}

void WaylandDesktop::boxButton(MessageBoxSurface& box, std::uint32_t button, bool pressed) {
    if (button != BTN_LEFT)
        return;
    // The position is cut to whole pixels, so 135.9 counts as 135.
    const bool over = box.button.contains(static_cast<int>(pointerX_), static_cast<int>(pointerY_));
    if (pressed) {
        box.pressed = over;
    } else {
        // The press must have begun on the button and the release must end there; sliding off
        // before letting go cancels it.
        if (box.pressed && over)
            answerBox(box);
        box.pressed = false;
    }
    paintBox(box);
}

// Call with the connection's lock held, as messageBox does: this changes boxes_, boxOn_ and the
// box's protocol objects.
void WaylandDesktop::takeDownBox(MessageBoxSurface& box) {
    if (boxOn_ == &box)
        boxOn_ = nullptr;
    // xdg-shell requires this order: the toplevel goes before its xdg_surface, and that before the
    // wl_surface.
    if (box.toplevel)
        xdg_toplevel_destroy(box.toplevel);
    if (box.xdgSurface)
        xdg_surface_destroy(box.xdgSurface);
    box.buffer.reset();
    if (box.surface)
        wl_surface_destroy(box.surface);
    // The null surface tells messageBox that the box is already down.
    box.toplevel = nullptr, box.xdgSurface = nullptr, box.surface = nullptr;
    answerBox(box);
    // This may drop the last reference to the box, so it comes after the final use of box.
    std::erase_if(boxes_, [&](const auto& b) { return b.get() == &box; });
    conn_.flush();
}

void WaylandDesktop::messageBox(const std::string& text, const std::string& caption) {
    auto box = std::make_shared<MessageBoxSurface>();
    // Non-blocking, so that answerBox cannot stall the thread that calls it.
    box->answered = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto context = std::make_unique<BoxContext>(BoxContext{this, box.get()});
    {
        WlLock lock(conn_);
        // Without a service thread nothing would paint or answer the box. This return also comes
        // before the event log entry, so such a box is not recorded.
        if (box->answered < 0 || !conn_.wmBase() || conn_.lost() || stopping_ ||
            !service_.joinable())
            return;
        // Static because libwayland keeps the pointer to the listener table and does not copy it.
        static const xdg_surface_listener surfaceListener = {
            [](void* data, xdg_surface* s, std::uint32_t serial) {
                auto* c = static_cast<BoxContext*>(data);
                // Acknowledged before painting, since the commit in paintBox is what applies the
                // acknowledged configure.
                xdg_surface_ack_configure(s, serial);
                c->desktop->paintBox(*c->box);
            }};
        static const xdg_toplevel_listener toplevelListener = {
            [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
            [](void* data, xdg_toplevel*) {  // the compositor's close: Cancel
                auto* c = static_cast<BoxContext*>(data);
                // Only wakes the waiter, which takes the window down itself, so the toplevel is
                // not destroyed inside its own event handler.
                c->desktop->answerBox(*c->box);
            },
            [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
            [](void*, xdg_toplevel*, wl_array*) {}};
        box->cx = kBoxWidth;
        box->cy = kBoxHeight;
        // The button is centred near the bottom: x is (360 - 90) / 2 = 135 and y is 120 - 14 - 28
        // = 78.
        box->button = {(kBoxWidth - kButtonWidth) / 2, kBoxHeight - kMargin - kButtonHeight,
                       kButtonWidth, kButtonHeight};
        box->surface = wl_compositor_create_surface(conn_.compositor());
        box->xdgSurface = xdg_wm_base_get_xdg_surface(conn_.wmBase(), box->surface);
        xdg_surface_add_listener(box->xdgSurface, &surfaceListener, context.get());
        box->toplevel = xdg_surface_get_toplevel(box->xdgSurface);
        xdg_toplevel_add_listener(box->toplevel, &toplevelListener, context.get());
        xdg_toplevel_set_title(box->toplevel, titleOf(caption, text).c_str());
        xdg_toplevel_set_app_id(box->toplevel, "ambidex");
        // A fixed size: a tiling manager floats it.
        xdg_toplevel_set_min_size(box->toplevel, kBoxWidth, kBoxHeight);
        xdg_toplevel_set_max_size(box->toplevel, kBoxWidth, kBoxHeight);
        // A commit without a buffer asks for the first configure. xdg-shell allows no buffer
        // before that, so the first paint happens in the configure handler.
        wl_surface_commit(box->surface);
        conn_.flush();
        boxes_.push_back(box);
    }
    log::record("message-box", {{"caption", caption}, {"text", text}});
    // The caller holds no host lock here (WinMessageBox waits in a blocking region).
    pollfd answered{box->answered, POLLIN, 0};
    // Wakes every 200 ms to look at stopping_ and the connection, so the wait ends even if no
    // answer is written. A timeout or an interrupted poll just goes round again.
    while (poll(&answered, 1, 200) <= 0 && !stopping_ && !conn_.lost()) {
    }
    WlLock lock(conn_);
    // The surface is null if takeDownBox has already run, and it must not run twice.
    if (box->surface)
        takeDownBox(*box);
}

}  // namespace host::wayland
