/*
 * Reads relative motion and button events straight from an input device node and shows them as a
 * dot, five lamps and a line of text. follow() chooses the node and resets the counters, open()
 * gives the descriptor to the GLib main loop, readRecords() drains it into the counters, and
 * show() turns them into the label and a redraw. A failed open starts a timer that tries again,
 * and a failed read closes the node and opens it anew. The main loop's callbacks hold a bare
 * pointer to the object, so their sources have to be removed before it goes.
 */
#include "tools/ambidex-settings/device_test_area.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/ambidex-settings/i18n.h"

namespace {

// A device moves some hundreds of counts per hand's width; the dot crosses the area in about
// as many.
constexpr double kCountsAcross = 600.0;
constexpr int kRetryMs = 1000;

// In the order of the bits in buttons_. N_ marks the words for translation, and show() translates
// them when it uses them.
const char* const kButtonNames[] = {N_("left"), N_("right"), N_("middle"), N_("side"), N_("extra")};

}  // namespace

DeviceTestArea::DeviceTestArea() {
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    drawing_ = gtk_drawing_area_new();
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(drawing_), 120);
    gtk_widget_add_css_class(drawing_, "card");
    // Painting reads the members as they are at that moment, so a change needs no more than a
    // queued redraw.
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(drawing_),
        [](GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data) {
            auto* self = static_cast<DeviceTestArea*>(data);
            GdkRGBA ink;
            gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(area)), &ink);
            // One lamp a button along the top, lit while it is held.
            for (int i = 0; i < 5; ++i) {
                // Lamps are 20 wide and 28 apart: the first starts at 16, the fifth at 16 + 4 * 28
                // = 128.
                double lampX = 16 + i * 28;
                cairo_rectangle(cr, lampX, 10, 20, 10);
                gdk_cairo_set_source_rgba(cr, &ink);
                if (self->buttons_ & (1u << i)) {
                    cairo_fill(cr);
                } else {
                    cairo_set_line_width(cr, 1);
                    cairo_stroke(cr);
                }
            }
            // The fill or stroke before this cleared the path, so no line joins the last lamp to
            // the dot.
            cairo_arc(cr, self->x_ * width, self->y_ * height, 8, 0, 2 * G_PI);
            cairo_set_source_rgba(cr, 0.21, 0.52, 0.89, 1.0);  // the accent blue of both styles
            cairo_fill(cr);
        },
        this, nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(drawing_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   _("Test area"), -1);
    status_ = gtk_label_new("");
    gtk_label_set_wrap(GTK_LABEL(status_), true);
    gtk_label_set_xalign(GTK_LABEL(status_), 0);
    gtk_box_append(GTK_BOX(box_), drawing_);
    gtk_box_append(GTK_BOX(box_), status_);
    show();
}

DeviceTestArea::~DeviceTestArea() {
    // Both the watch and the retry timer would call back into a destroyed object if they stayed.
    close();
    if (retry_)
        g_source_remove(retry_);
}

void DeviceTestArea::follow(const std::string& node) {
    // The same node chosen again keeps its counts while it is open or being retried.
    if (node == node_ && (fd_ >= 0 || retry_))
        return;
    close();
    if (retry_)
        g_source_remove(retry_), retry_ = 0;
    node_ = node;
    movedX_ = movedY_ = wheel_ = 0;
    buttons_ = 0;
    x_ = y_ = 0.5;
    open();
    show();
}

void DeviceTestArea::open() {
    problem_.clear();
    if (node_.empty())
        return;
    // Non-blocking, so that readRecords() can read until nothing is left without freezing the
    // window.
    fd_ = ::open(node_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        problem_ = std::string(_("The device cannot be read: ")) + std::strerror(errno);
        // It may be plugged in or given to the user later.
        retry_ = g_timeout_add(
            kRetryMs,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<DeviceTestArea*>(data);
                // This timer ends with the return below, so its id is dropped first; open() may
                // store the id of a new one.
                self->retry_ = 0;
                self->open();
                self->show();
                return G_SOURCE_REMOVE;
            },
            this);
        return;
    }
    watch_ = g_unix_fd_add(
        fd_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](int, GIOCondition, gpointer data) -> gboolean {
            // readRecords() may remove this very source through close(); GLib then disregards the
            // value returned here.
            static_cast<DeviceTestArea*>(data)->readRecords();
            return G_SOURCE_CONTINUE;
        },
        this);
}

void DeviceTestArea::close() {
    // The watch goes before the descriptor, so the main loop does not poll a closed one. The two
    // checks make a second call harmless.
    if (watch_)
        g_source_remove(watch_), watch_ = 0;
    if (fd_ >= 0)
        ::close(fd_), fd_ = -1;
}

void DeviceTestArea::readRecords() {
    input_event events[64];
    for (;;) {
        ssize_t got = ::read(fd_, events, sizeof events);
        if (got < 0 && errno == EAGAIN)
            break;
        if (got <= 0) {
            // Unplugged (or, for a test's pipe, its writer gone): read it again once it is back.
            close();
            // This leaves either a new watch or a retry timer behind. The counts stay, as follow()
            // is what resets them.
            open();
            break;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(input_event); ++i) {
            const input_event& e = events[i];
            if (e.type == EV_REL && e.code == REL_X) {
                movedX_ += e.value;
                // From the middle, 300 counts reach an edge (0.5 + 300 / 600 = 1). The dot stops
                // there while movedX_ goes on counting.
                x_ = std::clamp(x_ + e.value / kCountsAcross, 0.0, 1.0);
            } else if (e.type == EV_REL && e.code == REL_Y) {
                movedY_ += e.value;
                y_ = std::clamp(y_ + e.value / kCountsAcross, 0.0, 1.0);
            } else if (e.type == EV_REL && e.code == REL_WHEEL) {
                wheel_ += e.value;
            } else if (e.type == EV_KEY && e.code >= BTN_LEFT && e.code <= BTN_EXTRA) {
                // The button codes are consecutive, so BTN_MIDDLE, two above BTN_LEFT, gives bit
                // 2.
                unsigned bit = 1u << (e.code - BTN_LEFT);
                buttons_ = e.value ? buttons_ | bit : buttons_ & ~bit;
            }
        }
    }
    // Once for the whole batch, not once a record.
    show();
}

void DeviceTestArea::show() {
    std::string text;
    if (node_.empty()) {
        text = _("Choose a device above to try it here.");
    } else if (!problem_.empty()) {
        text = problem_;
    } else {
        char line[200];
        std::snprintf(line, sizeof line,
                      _("Moved %ld across and %ld down, wheel %d; buttons held: "), movedX_,
                      movedY_, wheel_);
        text = line;
        std::string held;
        // Bits 0 and 2 set give "left, middle".
        for (int i = 0; i < 5; ++i)
            if (buttons_ & (1u << i))
                held += (held.empty() ? "" : ", ") + std::string(_(kButtonNames[i]));
        text += held.empty() ? _("none") : held;
    }
    gtk_label_set_text(GTK_LABEL(status_), text.c_str());
    gtk_widget_queue_draw(drawing_);
}
