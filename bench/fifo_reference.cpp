// The reference the end-to-end benchmark sets beside the server: the plain program a developer
// would write to do the same job with the same second device, reading its input_event records
// from a FIFO (or a device node) as they come.
//   fifo_reference wheel DEVICE   one XTest wheel click up or down for every 20 counts of
//                                 vertical motion (the server's ten scaled lines of a line
//                                 step, at its scale of a half), sent as the report arrives
//   fifo_reference lens DEVICE    a 200 x 200 window that follows the motion, showing the
//                                 screen under it at 3x: at most once per 16 ms frame,
//                                 XShmGetImage 200 x 200 at the new place, move the window,
//                                 stretch the square's 66 x 66 centre, XShmPutImage, XSync
//                                 (so the segments may be written again)
// It ends when the device's writer closes it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCountsPerClick = 20;
constexpr int kSide = 200;
constexpr int kZoom = 3;
constexpr int kSource = kSide / kZoom;  // 66
constexpr auto kFrame = std::chrono::milliseconds(16);

// Motion of the reports read so far; false when the stream ended.
bool readMotion(int fd, int& dx, int& dy, bool& report) {
    input_event events[64];
    const ssize_t n = read(fd, events, sizeof events);
    if (n <= 0)
        return false;
    report = false;
    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof(input_event)); ++i) {
        const input_event& e = events[i];
        if (e.type == EV_REL && e.code == REL_X)
            dx += e.value;
        else if (e.type == EV_REL && e.code == REL_Y)
            dy += e.value;
        else if (e.type == EV_SYN && e.code == SYN_REPORT)
            report = true;
    }
    return true;
}

int wheel(Display* d, int fd) {
    int counts = 0;
    for (;;) {
        int dx = 0, dy = 0;
        bool report;
        if (!readMotion(fd, dx, dy, report))
            return 0;
        counts += dy;
        bool sent = false;
        while (counts <= -kCountsPerClick || counts >= kCountsPerClick) {
            const unsigned button = counts < 0 ? 4 : 5;  // away from the user scrolls up
            counts += counts < 0 ? kCountsPerClick : -kCountsPerClick;
            XTestFakeButtonEvent(d, button, True, CurrentTime);
            XTestFakeButtonEvent(d, button, False, CurrentTime);
            sent = true;
        }
        if (sent)
            XFlush(d);
    }
}

XImage* shmImage(Display* d, XShmSegmentInfo& info) {
    const int screen = DefaultScreen(d);
    XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap,
                                    nullptr, &info, kSide, kSide);
    if (!image)
        return nullptr;
    info.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(d, &info);
    XSync(d, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    return image;
}

int lens(Display* d, int fd) {
    const int width = DisplayWidth(d, DefaultScreen(d));
    const int height = DisplayHeight(d, DefaultScreen(d));
    XSetWindowAttributes a{};
    a.override_redirect = True;
    int x = width / 2, y = height / 2;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, kSide, kSide, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(d, w);
    GC gc = XCreateGC(d, w, 0, nullptr);
    XShmSegmentInfo inInfo{}, outInfo{};
    XImage* in = shmImage(d, inInfo);
    XImage* out = shmImage(d, outInfo);
    if (!in || !out) {
        std::fprintf(stderr, "fifo_reference: no shared-memory images\n");
        return 1;
    }
    Clock::time_point last{};
    bool pending = false;
    for (;;) {
        int timeout = -1;
        if (pending) {
            const auto due = last + kFrame - Clock::now();
            timeout = static_cast<int>(
                std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(due).count()));
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout) > 0) {
            int dx = 0, dy = 0;
            bool report;
            if (!readMotion(fd, dx, dy, report))
                return 0;
            x = std::clamp(x + dx, 0, width - kSide);
            y = std::clamp(y + dy, 0, height - kSide);
            pending = pending || dx != 0 || dy != 0;
        }
        if (!pending || Clock::now() < last + kFrame)
            continue;
        last = Clock::now();
        pending = false;
        // The square at the new place, read before the window moves there (where the
        // places overlap it shows the window itself: a plain program lives with that).
        XShmGetImage(d, DefaultRootWindow(d), in, x, y, AllPlanes);
        XMoveWindow(d, w, x, y);
        const int from = (kSide - kSource) / 2;
        for (int row = 0; row < kSide; ++row) {
            const auto* src = reinterpret_cast<const std::uint32_t*>(
                in->data + (from + row / kZoom) * in->bytes_per_line);
            auto* dst = reinterpret_cast<std::uint32_t*>(out->data + row * out->bytes_per_line);
            for (int col = 0; col < kSide; ++col)
                dst[col] = src[from + col / kZoom];
        }
        XShmPutImage(d, w, gc, out, 0, 0, 0, 0, kSide, kSide, False);
        XSync(d, False);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "wheel") != 0 && std::strcmp(argv[1], "lens") != 0)) {
        std::fprintf(stderr, "usage: fifo_reference wheel|lens DEVICE\n");
        return 2;
    }
    const int fd = open(argv[2], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "fifo_reference: no display\n");
        return 1;
    }
    return std::strcmp(argv[1], "wheel") == 0 ? wheel(d, fd) : lens(d, fd);
}
