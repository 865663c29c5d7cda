// A Wayland window of the tests' own: it shows a known picture and reports every pointer
// event it receives on standard output, one line each, so a test can see what reached it.
//   wayland_test_client [--size WxH] [--fullscreen] [--title T]
// Lines: "ready W H" once the first picture is shown; "enter X Y", "leave", "motion X Y",
// "button CODE pressed|released X Y", "axis v|h VALUE", "discrete v|h STEPS", "frame" (surface
// coordinates). The picture is a grid of 16 px cells whose colour says where they are, so a
// read of any region of it can be checked.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

namespace {

// The state that main() hands to the listeners as their data pointer. Callbacks run inside the
// dispatch calls on the one thread there is, so nothing here needs a lock.
struct Client {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    // The size to paint: the default or --size until a configure event brings one of its own.
    int width = 400, height = 300;
    // Held here between the toplevel's configure and the surface's configure that completes it; 0
    // means the compositor leaves the size to the client.
    int pendingWidth = 0, pendingHeight = 0;
    bool fullscreen = false;
    bool shown = false;
    bool closed = false;
    // The pointer's last place from enter or motion, kept because button events carry none.
    double x = 0, y = 0;
};

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The flush after each line matters when standard output is a pipe: stdio would otherwise hold the
// lines back in its buffer, and a waiting test would not see them.
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

// The cell colour at a surface pel: red from the column, green from the row, blue fixed.
std::uint32_t pel(int px, int py) {
    // Whole cells share a colour: pel 40, 20 lies in column 2, row 1, so red is 74, green 53 and
    // the result 0xff4a3560. The mask wraps large values, column 7 giving 259 and thus 3. As 37
    // and 53 are odd, a value comes back only after 256 cells, or 4096 pels.
    const std::uint32_t r = (px / 16 * 37) & 0xff, g = (py / 16 * 53) & 0xff;
    return 0xff000000u | (r << 16) | (g << 8) | 0x60u;
}

// Draws the whole picture into fresh shared memory and commits it. At 400 x 300 the stride is 1600
// bytes and the size 480,000. Failing to get the memory ends the program with status 3, which
// differs from the 2 that main() returns for setup errors.
void paint(Client& c) {
    const int stride = c.width * 4, size = stride * c.height;
    const int fd = memfd_create("ambidex-test-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0)
        std::exit(3);
    auto* data =
        static_cast<std::uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    for (int py = 0; py < c.height; ++py)
        for (int px = 0; px < c.width; ++px)
            data[py * c.width + px] = pel(px, py);
    munmap(data, size);
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, c.width, c.height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer holds on to the pool's memory, and libwayland has its own duplicate of the
    // descriptor, so neither is needed after this.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(c.surface, buffer, 0, 0);
    wl_surface_damage(c.surface, 0, 0, c.width, c.height);
    wl_surface_commit(c.surface);
}

// Whatever is not the vertical axis is reported as horizontal, the only other one the protocol
// has.
const char* axisName(std::uint32_t axis) {
    return axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? "v" : "h";
}

void onEnter(void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    auto* c = static_cast<Client*>(data);
    c->x = wl_fixed_to_double(x);
    c->y = wl_fixed_to_double(y);
    say("enter %.0f %.0f", c->x, c->y);
}
void onLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {
    say("leave");
}
void onMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* c = static_cast<Client*>(data);
    c->x = wl_fixed_to_double(x);
    c->y = wl_fixed_to_double(y);
    say("motion %.0f %.0f", c->x, c->y);
}
// The code is the kernel's input event code, so a left press at 12, 30 reads "button 272 pressed
// 12 30". The place is the one last stored by onEnter or onMotion, rounded to whole pels.
void onButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
              std::uint32_t state) {
    auto* c = static_cast<Client*>(data);
    say("button %u %s %.0f %.0f", button,
        state == WL_POINTER_BUTTON_STATE_PRESSED ? "pressed" : "released", c->x, c->y);
}
// The value is a distance in surface coordinates, not a count of steps: a distance of 15 prints
// "axis v 15.00". Steps come separately through onAxisDiscrete.
void onAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
    say("axis %s %.2f", axisName(axis), wl_fixed_to_double(value));
}
void onFrame(void*, wl_pointer*) {
    say("frame");
}
void onAxisSource(void*, wl_pointer*, std::uint32_t) {}
void onAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void onAxisDiscrete(void*, wl_pointer*, std::uint32_t axis, std::int32_t steps) {
    say("discrete %s %d", axisName(axis), steps);
}
// The last slot, for high-resolution wheel steps, can stay null because the seat is bound at
// version 5 at most and that event came with version 8. Raising the bound version calls for a
// handler here, as libwayland aborts on an event whose slot is null.
const wl_pointer_listener kPointer = {onEnter, onLeave,      onMotion,   onButton,       onAxis,
                                      onFrame, onAxisSource, onAxisStop, onAxisDiscrete, nullptr};

// Capabilities can be announced more than once; the check keeps a single pointer object, so that
// no event is reported twice.
void onCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto* c = static_cast<Client*>(data);
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !c->pointer) {
        c->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(c->pointer, &kPointer, c);
    }
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {onCapabilities, onSeatName};

void onPing(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBase = {onPing};

// Applies the size stored by onToplevelConfigure, but only when both sides are given: after --size
// 500x400, a configure of 0 x 0 keeps 500 x 400. The acknowledgement has to precede the commit
// made in paint().
void onSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    auto* c = static_cast<Client*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (c->pendingWidth > 0 && c->pendingHeight > 0) {
        c->width = c->pendingWidth;
        c->height = c->pendingHeight;
    }
    paint(*c);
    if (!c->shown) {
        // Set before the roundtrip, which dispatches events itself: a configure arriving in there
        // would otherwise enter this branch again and print a second "ready".
        c->shown = true;
        // Waits until the compositor has processed the commit, so that "ready" is not printed
        // while the picture is still on its way.
        wl_display_roundtrip(c->display);
        say("ready %d %d", c->width, c->height);
    }
}
const xdg_surface_listener kXdgSurface = {onSurfaceConfigure};

void onToplevelConfigure(void* data, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
    auto* c = static_cast<Client*>(data);
    c->pendingWidth = w;
    c->pendingHeight = h;
}
void onClose(void* data, xdg_toplevel*) {
    static_cast<Client*>(data)->closed = true;
}
// The two null slots belong to events of later xdg-shell versions; they are not sent because
// onGlobal binds xdg_wm_base at version 1.
const xdg_toplevel_listener kToplevel = {onToplevelConfigure, onClose, nullptr, nullptr};

// Runs during the first roundtrip in main(). The seat takes the lower of the offered version and
// 5: an offer of 9 gives 5, an offer of 3 gives 3, and then no "frame" or "discrete" lines appear,
// since those events began with version 5.
void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto* c = static_cast<Client*>(data);
    if (!std::strcmp(interface, wl_compositor_interface.name))
        c->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (!std::strcmp(interface, wl_shm_interface.name))
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (!std::strcmp(interface, wl_seat_interface.name))
        c->seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
    else if (!std::strcmp(interface, xdg_wm_base_interface.name))
        c->wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

}  // namespace

// Returns 2 when there is no compositor or a needed global is absent, each with an "error" line on
// standard output, and 0 once the window is closed or the connection ends.
int main(int argc, char** argv) {
    Client c;
    std::string title = "ambidex test client";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its value at the end of the line is ignored, as are unknown ones. A
        // size read only in part changes only that part: "500" sets the width and leaves the
        // height at 300.
        if (a == "--size" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &c.width, &c.height);
        else if (a == "--fullscreen")
            c.fullscreen = true;
        else if (a == "--title" && i + 1 < argc)
            title = argv[++i];
    }
    // Null makes libwayland take the socket from the environment, so whoever starts the program
    // picks the compositor there.
    c.display = wl_display_connect(nullptr);
    if (!c.display) {
        say("error no compositor");
        return 2;
    }
    wl_registry* registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(registry, &kRegistry, &c);
    wl_display_roundtrip(c.display);
    if (!c.compositor || !c.shm || !c.wmBase) {
        say("error the compositor lacks a global we need");
        return 2;
    }
    xdg_wm_base_add_listener(c.wmBase, &kWmBase, &c);
    // A seat is optional: without one the picture is still shown and "ready" printed, but no
    // pointer events follow.
    if (c.seat)
        wl_seat_add_listener(c.seat, &kSeat, &c);
    c.surface = wl_compositor_create_surface(c.compositor);
    c.xdgSurface = xdg_wm_base_get_xdg_surface(c.wmBase, c.surface);
    xdg_surface_add_listener(c.xdgSurface, &kXdgSurface, &c);
    c.toplevel = xdg_surface_get_toplevel(c.xdgSurface);
    xdg_toplevel_add_listener(c.toplevel, &kToplevel, &c);
    xdg_toplevel_set_title(c.toplevel, title.c_str());
    xdg_toplevel_set_app_id(c.toplevel, "ambidex-test-client");
    // Asked for before the first commit, so that the first configure can already carry the
    // fullscreen size and "ready" reports it.
    if (c.fullscreen)
        xdg_toplevel_set_fullscreen(c.toplevel, nullptr);
    // Commits no buffer: this only asks for the first configure, and onSurfaceConfigure then
    // paints.
    wl_surface_commit(c.surface);
    // Blocks until events come and runs their callbacks; a negative result means the connection
    // failed, which ends the loop just as onClose does.
    while (!c.closed && wl_display_dispatch(c.display) >= 0) {
    }
    return 0;
}
