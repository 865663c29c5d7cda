/*
 * Drives the pointer through a session object that mutter creates on the session bus. start must
 * succeed first: it stores the bus and the session's object path, and the scroll, motion and
 * button calls then go through notify to that path. An empty session_ means there is no session,
 * and both notify and the destructor test for it. The bus is held as a plain pointer and must
 * outlive this object.
 */
#include "host/wayland/mutter/mutter_remote_desktop.h"

#include <gio/gio.h>

namespace host::wayland::mutter {
namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";

}  // namespace

bool MutterRemoteDesktop::start(SessionBus& bus, std::string& error) {
    bus_ = &bus;
    std::string why;
    Variant created = bus.call(kService, "/org/gnome/Mutter/RemoteDesktop", kService,
                               "CreateSession", nullptr, "(o)", why);
    if (!created) {
        error = "mutter's remote desktop does not answer (" + why + ")";
        return false;
    }
    const char* path = nullptr;
    g_variant_get(created.get(), "(&o)", &path);
    // path points into created, so the text is copied before that reply is released.
    session_ = path;
    if (!bus.call(kService, session_.c_str(), kSession, "Start", nullptr, nullptr, why)) {
        error = "mutter refused to start a remote desktop session (" + why + ")";
        // Cleared so that later events are refused here and the destructor sends no Stop for a
        // session that never started.
        session_.clear();
        return false;
    }
    return true;
}

MutterRemoteDesktop::~MutterRemoteDesktop() {
    std::string ignored;
    if (!session_.empty())
        bus_->call(kService, session_.c_str(), kSession, "Stop", nullptr, nullptr, ignored, 500);
}

bool MutterRemoteDesktop::notify(const char* method, GVariant* args, std::string& error) {
    if (session_.empty()) {
        // A new GVariant is floating, with no owner yet. As no call is made with it, taking the
        // reference and dropping it frees it.
        if (args)
            g_variant_unref(g_variant_ref_sink(args));
        error = "no remote desktop session";
        return false;
    }
    return bus_->call(kService, session_.c_str(), kSession, method, args, nullptr, error) !=
           nullptr;
}

bool MutterRemoteDesktop::scroll(bool vertical, int steps, std::string& error) {
    // The first number is the axis, 0 for vertical and 1 for horizontal; the second is the signed
    // count of steps.
    return notify("NotifyPointerAxisDiscrete", g_variant_new("(ui)", vertical ? 0u : 1u, steps),
                  error);
}

bool MutterRemoteDesktop::moveBy(double dx, double dy, std::string& error) {
    return notify("NotifyPointerMotionRelative", g_variant_new("(dd)", dx, dy), error);
}

bool MutterRemoteDesktop::button(std::uint32_t code, bool pressed, std::string& error) {
    return notify("NotifyPointerButton",
                  g_variant_new("(ib)", static_cast<gint32>(code), pressed ? TRUE : FALSE), error);
}

}  // namespace host::wayland::mutter
