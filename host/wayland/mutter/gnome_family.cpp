/*
 * Picks how GNOME input is driven and wraps the result in a Family. makeFamily tries mutter's own
 * session first and the desktop portal second, and counts a route as working only once a zero
 * motion has gone through. The winner is handed to a RemotePointerInjector, which forwards each
 * pointer call to it and reports refusals. describeFamily only asks who owns the bus names, so it
 * opens no session and leaves the pointer unset. Both add the lens and mover sentences whatever
 * the route.
 */
#include "host/wayland/mutter/gnome_family.h"

#include <cstdio>

#include "host/event_log.h"
#include "host/wayland/connection.h"
#include "host/wayland/mutter/mutter_remote_desktop.h"
#include "host/wayland/mutter/portal_remote_desktop.h"
#include "host/wayland/mutter/restore_token.h"

namespace host::wayland::gnome {

const char* const kNoLens =
    "the lens is not available on GNOME: mutter lets no client put a surface above the other "
    "windows (it has no layer shell); a GNOME Shell extension would be needed";
const char* const kNoMover =
    "moving windows is not available on GNOME and the whole screen is one window: mutter "
    "tells no client where the other windows are and lets none move them; a GNOME Shell "
    "extension would be needed";

namespace {

std::string noPointer(const std::string& why) {
    return "scrolling and pointer moves are not available: neither mutter's remote desktop nor "
           "the desktop portal's started (" +
           why + ")";
}

// The pointer of a remote desktop session, placed in output coordinates.
class RemotePointerInjector : public PointerInjector {
  public:
    RemotePointerInjector(Connection& c, std::shared_ptr<SessionBus> bus,
                          std::unique_ptr<mutter::RemotePointer> pointer)
        : c_(c), bus_(std::move(bus)), pointer_(std::move(pointer)) {}
    void moveTo(int x, int y) override {
        // The size is read at each move, because the absolute move is built from it. On a
        // 1920x1080 output, moveTo(100, 50) becomes a relative motion of (-3841, -2161) into the
        // corner, then one of (100, 50).
        const SIZEL size = c_.outputSize();
        check(pointer_->moveTo(x, y, size.cx, size.cy, error_));
    }
    // A motion of zero leaves the cursor in place but is still an event, which hideSurface needs
    // to give the window below its pointer focus back.
    void nudge() override { check(pointer_->moveBy(0, 0, error_)); }
    void button(std::uint32_t code, bool pressed) override {
        check(pointer_->button(code, pressed, error_));
    }
    void wheelStep(bool vertical, int direction) override {
        check(pointer_->scroll(vertical, direction, error_));
    }

  private:
    // A session that mutter or the portal ended takes nothing more: every refused call is
    // logged, and the first is said on standard error, so no step passes for one made.
    void check(bool done) {
        if (done)
            return;
        log::record("remote-desktop-refused", {{"reason", error_}});
        if (!told_) {
            told_ = true;
            std::fprintf(stderr, "Ambidex: GNOME's remote desktop refused input: %s\n",
                         error_.c_str());
        }
    }

    Connection& c_;
    std::shared_ptr<SessionBus> bus_;  // the session lives while the bus connection does
    // Declared after bus_ so that it is destroyed first: its destructor still ends the session
    // through a plain pointer to the bus.
    std::unique_ptr<mutter::RemotePointer> pointer_;
    std::string error_;
    bool told_ = false;
};

}  // namespace

Family makeFamily(Connection& c, std::shared_ptr<SessionBus> bus) {
    Family f;
    std::string direct, portal;
    auto own = std::make_unique<mutter::MutterRemoteDesktop>();
    // mutter makes the session's pointer at its first event, and only then does the seat,
    // ours included, have one.
    if (own->start(*bus, direct) && own->moveBy(0, 0, direct)) {
        f.name = "GNOME, mutter's remote desktop";
        f.pointer = std::make_unique<RemotePointerInjector>(c, bus, std::move(own));
    } else {
        // Both reasons are kept apart in direct and portal, so that if this route fails too the
        // message can name them both.
        auto viaPortal = std::make_unique<mutter::PortalRemoteDesktop>();
        if (viaPortal->start(*bus, mutter::restoreTokenPath(), portal) &&
            viaPortal->moveBy(0, 0, portal)) {
            f.name = "GNOME, the desktop portal's remote desktop";
            f.pointer = std::make_unique<RemotePointerInjector>(c, bus, std::move(viaPortal));
        } else {
            f.name = "GNOME";
            f.missing.push_back(noPointer(direct + "; " + portal));
        }
    }
    f.missing.push_back(kNoLens);
    f.missing.push_back(kNoMover);
    return f;
}

Family describeFamily(SessionBus& bus) {
    Family f;
    // An owned name shows the route exists, not that a session would be granted; makeFamily may
    // still end up on another one.
    if (!bus.ownerOf("org.gnome.Mutter.RemoteDesktop").empty())
        f.name = "GNOME, mutter's remote desktop";
    else if (!bus.ownerOf("org.freedesktop.portal.Desktop").empty())
        f.name = "GNOME, the desktop portal's remote desktop";
    else {
        f.name = "GNOME";
        f.missing.push_back(
            noPointer("neither org.gnome.Mutter.RemoteDesktop nor the portal is on the bus"));
    }
    f.missing.push_back(kNoLens);
    f.missing.push_back(kNoMover);
    return f;
}

}  // namespace host::wayland::gnome
