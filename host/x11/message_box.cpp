// Message boxes on the display. The caller's thread makes and maps the window and then only
// waits; the service thread draws it and answers it (the button released over itself,
// Escape, or the manager's close), so the wait needs no X call and survives a lost display.
#include "host/x11/message_box.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "host/event_log.h"
#include "host/x11/x11_desktop_impl.h"

namespace host::x11 {
namespace {

constexpr const char* kButtonText = "Cancel";

// Half-open on both axes: a button at x 14 and 90 wide takes 14 to 103, not 104.
bool inside(const XRect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + static_cast<int>(r.cx) &&
           y < r.y + static_cast<int>(r.cy);
}

}  // namespace

// Each outer pass takes one piece up to a '\n' and cuts heads off it until the rest fits. Empty
// text gives one empty line, and a final '\n' an empty last line. At one unit a character and
// width 5, "hello world" gets fit 5 and a cut at the space at index 5, giving "hello" and "world".
std::vector<std::string> wrapText(const std::string& text, int width,
                                  const std::function<int(const std::string&)>& measure) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string rest = text.substr(start, end - start);
        while (measure(rest) > width) {
            // The longest head that fits, ended at its last space when it has one.
            size_t fit = 1;
            // fit starts at 1, so each cut removes something and the loop ends even when one
            // character is too wide.
            while (fit < rest.size() && measure(rest.substr(0, fit + 1)) <= width)
                ++fit;
            // The search includes index fit, just past the head, so a word that fills the width
            // exactly stays on its line. A space at 0 would cut nothing and is passed over.
            const size_t space = rest.rfind(' ', fit);
            const size_t cut = space != std::string::npos && space > 0 ? space : fit;
            lines.push_back(rest.substr(0, cut));
            rest.erase(0, cut);
            if (!rest.empty() && rest[0] == ' ')
                rest.erase(0, 1);
        }
        lines.push_back(rest);
        if (end >= text.size())
            return lines;
        start = end + 1;
    }
}

// Runs when the last shared owner lets go, so the descriptor outlives both the waiting caller and
// the entry in boxes_.
MessageBoxWindow::~MessageBoxWindow() {
    if (answered >= 0)
        close(answered);
}

// Builds the box under the connection lock, then waits with the lock released, so that the service
// thread can take it meanwhile. Returns at once, showing nothing, if the eventfd cannot be made or
// the display is already lost.
void X11Desktop::messageBox(const std::string& text, const std::string& caption) {
    auto box = std::make_shared<MessageBoxWindow>();
    box->answered = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    pollfd lost{connectionLostFd(), POLLIN, 0};
    if (box->answered < 0 || poll(&lost, 1, 0) > 0)
        return;
    {
        XLock lock(conn_);
        // Without a running service thread nothing would answer the box, and the wait below would
        // not end.
        if (stopping_ || !service_.joinable())
            return;
        Display* d = conn_.display();
        if (!boxFont_) {
            boxGc_ = XCreateGC(d, conn_.root(), 0, nullptr);
            boxFont_ = XLoadQueryFont(d, "fixed");
            // Records which call supplied the font: XQueryFont on a GC gives metrics whose fid is
            // the GC's own id, not a font that XSetFont could take.
            boxFontLoaded_ = boxFont_ != nullptr;
            if (boxFontLoaded_)
                XSetFont(d, boxGc_, boxFont_->fid);
            else  // the server's default font, which every server has
                boxFont_ = XQueryFont(d, XGContextFromGC(boxGc_));
            XSetForeground(d, boxGc_, BlackPixel(d, DefaultScreen(d)));
        }
        const auto measure = [this](const std::string& s) {
            return XTextWidth(boxFont_, s.data(), static_cast<int>(s.size()));
        };
        box->lines = wrapText(text, kBoxTextWidth, measure);
        int widest = kButtonWidth;
        for (const std::string& line : box->lines)
            widest = std::max(widest, measure(line));
        const int lineHeight = boxFont_->ascent + boxFont_->descent;
        box->cx = widest + 2 * kBoxMargin;
        // Margins lie above the text, between text and button, and below the button. Two lines of
        // 13 make 42 + 26 + 28 = 96, which puts the button's top at 54, 14 below the text's end at
        // 40.
        box->cy = 3 * kBoxMargin + static_cast<int>(box->lines.size()) * lineHeight + kButtonHeight;
        box->button = {(box->cx - kButtonWidth) / 2, box->cy - kBoxMargin - kButtonHeight,
                       kButtonWidth, kButtonHeight};
        const SIZEL screen = tree_->screenSize();
        // A box larger than the screen starts at 0, keeping its top left corner in view.
        const int x = std::max(0, static_cast<int>(screen.cx - box->cx) / 2);
        const int y = std::max(0, static_cast<int>(screen.cy - box->cy) / 2);

        XSetWindowAttributes a{};
        a.background_pixel = WhitePixel(d, DefaultScreen(d));
        a.border_pixel = BlackPixel(d, DefaultScreen(d));
        a.event_mask =
            ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask;
        box->xid = XCreateWindow(d, conn_.root(), x, y, static_cast<unsigned>(box->cx),
                                 static_cast<unsigned>(box->cy), 1, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask, &a);
        XStoreName(d, box->xid, caption.c_str());
        XChangeProperty(d, box->xid, conn_.atoms().netWmName, conn_.atoms().utf8String, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(caption.data()),
                        static_cast<int>(caption.size()));
        char resName[] = "ambidex", resClass[] = "Ambidex";
        XClassHint cls{resName, resClass};
        XSetClassHint(d, box->xid, &cls);
        XWMHints hints{};
        hints.flags = InputHint | StateHint;
        hints.input = True;
        hints.initial_state = NormalState;
        XSetWMHints(d, box->xid, &hints);
        XSizeHints size{};
        size.flags = PPosition | PMinSize | PMaxSize;
        size.x = x, size.y = y;
        // Equal minimum and maximum ask the manager for a fixed size, since the layout is computed
        // only once.
        size.min_width = size.max_width = box->cx;
        size.min_height = size.max_height = box->cy;
        XSetWMNormalHints(d, box->xid, &size);
        // Asks the manager to send a ClientMessage on close, which boxEvent() takes as an answer,
        // rather than cut the connection.
        Atom close = conn_.atoms().wmDeleteWindow;
        XSetWMProtocols(d, box->xid, &close, 1);
        const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
        const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        // Format 32 means an array of C longs to Xlib, even where long has 64 bits; Atom is an
        // unsigned long, so its address serves.
        XChangeProperty(d, box->xid, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dialog), 1);
        tree_->addOwn(box->xid);  // not a foreign window for the program
        // Registered before the window is mapped and under the same lock, so boxEvent() can find
        // the box for its first events.
        boxes_[box->xid] = box;
        XMapRaised(d, box->xid);
        XFlush(d);
    }
    log::record("messagebox", {{"text", text}, {"caption", caption}, {"xid", box->xid}});

    pollfd fds[2] = {{box->answered, POLLIN, 0}, {connectionLostFd(), POLLIN, 0}};
    // Either descriptor ends the wait; only a poll interrupted by a signal is repeated.
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
}

// Returns true when the event's window is a box, whether or not the event mattered, and false
// otherwise. It takes no lock itself, though messageBox() changes boxes_ under the connection's.
bool X11Desktop::boxEvent(const XEvent& e) {
    const auto it = boxes_.find(e.xany.window);
    if (it == boxes_.end())
        return false;
    // A copy of the pointer, not a reference into the map: takeDownBox() erases the entry while
    // the box is still in use.
    const std::shared_ptr<MessageBoxWindow> box = it->second;
    Display* d = conn_.display();
    bool answer = false;
    switch (e.type) {
        case Expose:
            // Exposures come in runs with count falling to 0; drawing on the last one paints the
            // whole box once.
            if (e.xexpose.count == 0)
                drawBox(*box);
            break;
        case MapNotify:
            // Escape reaches a box that has the focus, with or without a manager.
            XSetInputFocus(d, box->xid, RevertToPointerRoot, CurrentTime);
            break;
        case ButtonPress:
            if (e.xbutton.button == Button1)
                box->pressed = inside(box->button, e.xbutton.x, e.xbutton.y);
            break;
        case ButtonRelease:
            if (e.xbutton.button == Button1) {
                // Both press and release must fall inside, so dragging off the button before
                // letting go cancels the click.
                answer = box->pressed && inside(box->button, e.xbutton.x, e.xbutton.y);
                box->pressed = false;
            }
            break;
        case KeyPress:
            // Index 0 is the key's unshifted symbol, so held modifiers make no difference.
            answer = XLookupKeysym(const_cast<XKeyEvent*>(&e.xkey), 0) == XK_Escape;
            break;
        case ClientMessage:
            answer = e.xclient.message_type == conn_.atoms().wmProtocols &&
                     static_cast<Atom>(e.xclient.data.l[0]) == conn_.atoms().wmDeleteWindow;
            break;
        default:
            break;
    }
    if (answer)
        takeDownBox(*box);
    return true;
}

void X11Desktop::drawBox(const MessageBoxWindow& box) {
    Display* d = conn_.display();
    const int lineHeight = boxFont_->ascent + boxFont_->descent;
    // XDrawString places the baseline, not the top, hence the ascent added to the margin.
    int y = kBoxMargin + boxFont_->ascent;
    for (const std::string& line : box.lines) {
        XDrawString(d, box.xid, boxGc_, kBoxMargin, y, line.data(), static_cast<int>(line.size()));
        y += lineHeight;
    }
    const XRect& b = box.button;
    // X outlines cover one pixel more than the given size each way; the 1 taken off keeps the
    // frame inside the area that inside() tests.
    XDrawRectangle(d, box.xid, boxGc_, b.x, b.y, b.cx - 1, b.cy - 1);
    // The 6 here and below is the length of kButtonText and must change with it.
    const int textWidth = XTextWidth(boxFont_, kButtonText, 6);
    XDrawString(d, box.xid, boxGc_, b.x + (static_cast<int>(b.cx) - textWidth) / 2,
                b.y + (static_cast<int>(b.cy) + boxFont_->ascent - boxFont_->descent) / 2,
                kButtonText, 6);
}

// The write wakes the caller in messageBox(). Nothing reads the eventfd, so it stays readable even
// if the box is answered before the caller starts to poll.
void X11Desktop::takeDownBox(MessageBoxWindow& box) {
    XDestroyWindow(conn_.display(), box.xid);
    tree_->removeOwn(box.xid);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(box.answered, &one, sizeof one);
    log::record("messagebox-answered", {{"xid", box.xid}});
    boxes_.erase(box.xid);  // may be the box's last owner: last
}

}  // namespace host::x11
