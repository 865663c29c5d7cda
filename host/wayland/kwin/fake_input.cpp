/*
 * Feeds pointer motion, buttons and wheel movement to KWin through one fake input proxy. The proxy
 * comes from bind(), which finds the global on a private event queue, or from adopt(), which takes
 * one already bound; one of them must come before any input. The input methods only queue
 * requests, which leave with a later flush or round trip.
 */
#include "host/wayland/kwin/fake_input.h"

#include <cstring>

#include "fake-input-client-protocol.h"

namespace host::wayland::kwin {
namespace {

struct Found {
    std::uint32_t name = 0;
    std::uint32_t version = 0;
};

void onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
        *static_cast<Found*>(data) = {name, version};
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

}  // namespace

bool FakeInput::bind(wl_display* display, std::string& error) {
    display_ = display;
    queue_ = wl_display_create_queue(display);
    // Proxies made through the wrapper start out on queue_, so no other thread dispatching the
    // default queue can take the registry's first events.
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    Found found;
    wl_registry_add_listener(registry_, &kRegistry, &found);
    if (wl_display_roundtrip_queue(display, queue_) < 0) {
        error = "the compositor's connection failed while reading its globals";
        return false;
    }
    if (!found.name) {
        error =
            "KWin does not offer fake input to this program (its desktop file must list "
            "org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces)";
        return false;
    }
    // Absolute motion came with version 3; nothing newer is needed.
    version_ = found.version < 4 ? found.version : 4;
    // Binding above the offered version is a protocol error: an offer of 5 binds as 4, an offer of
    // 2 as 2.
    fake_ = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry_, found.name, &org_kde_kwin_fake_input_interface, version_));
    org_kde_kwin_fake_input_authenticate(fake_, "Ambidex",
                                         "the second pointing device scrolls and clicks");
    return sync();  // an unauthorised client would be cut off here
}

// Takes over the proxy, which the destructor destroys. queue_ stays null, so sync() returns true
// without waiting.
void FakeInput::adopt(org_kde_kwin_fake_input* fake, std::uint32_t version) {
    fake_ = fake;
    version_ = version;
    org_kde_kwin_fake_input_authenticate(fake_, "Ambidex",
                                         "the second pointing device scrolls and clicks");
}

FakeInput::~FakeInput() {
    if (fake_)
        org_kde_kwin_fake_input_destroy(fake_);
    if (registry_)
        wl_registry_destroy(registry_);
    if (wrapper_)
        wl_proxy_wrapper_destroy(wrapper_);
    // Sends the destroy request queued above, since the display itself stays open.
    if (display_)
        wl_display_flush(display_);
    // The queue goes last, after the proxies attached to it.
    if (queue_)
        wl_event_queue_destroy(queue_);
}

void FakeInput::scroll(bool vertical, int detents) {
    org_kde_kwin_fake_input_axis(
        fake_, vertical ? WL_POINTER_AXIS_VERTICAL_SCROLL : WL_POINTER_AXIS_HORIZONTAL_SCROLL,
        wl_fixed_from_double(kDetentValue * detents));
}

void FakeInput::moveTo(double x, double y) {
    // A request the bound version lacks would end the connection, so older versions get no
    // absolute motion.
    if (version_ >= 3)
        org_kde_kwin_fake_input_pointer_motion_absolute(fake_, wl_fixed_from_double(x),
                                                        wl_fixed_from_double(y));
}

void FakeInput::moveBy(double dx, double dy) {
    org_kde_kwin_fake_input_pointer_motion(fake_, wl_fixed_from_double(dx),
                                           wl_fixed_from_double(dy));
}

void FakeInput::button(std::uint32_t code, bool pressed) {
    org_kde_kwin_fake_input_button(
        fake_, code, pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

bool FakeInput::sync() {
    return queue_ ? wl_display_roundtrip_queue(display_, queue_) >= 0 : true;
}

}  // namespace host::wayland::kwin
