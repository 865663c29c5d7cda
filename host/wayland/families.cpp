/*
 * Decides which compositor family the desktop belongs to and builds that family's parts, or only
 * describes them. Both entry points call choose(), which gathers evidence from the session bus,
 * the Wayland globals and the environment, and leaves the verdict to familyFor(). They then switch
 * on it in the same way and let name() add the session's claim. The connection must be open, since
 * the globals are read from it.
 */
#include "host/wayland/families.h"

#include <cstdlib>
#include <memory>

#include "host/wayland/connection.h"
#include "host/wayland/kwin/kde_family.h"
#include "host/wayland/mutter/gnome_family.h"
#include "host/wayland/session/desktop_family.h"
#include "host/wayland/session/session_bus.h"
#include "host/wayland/wlr/wlr_family.h"

namespace host::wayland {
namespace {

struct Choice {
    FamilyChoice family;
    std::shared_ptr<SessionBus> bus;  // null without a session bus
};

Choice choose(const Connection& c) {
    Choice choice;
    SessionAnswers answers;
    auto bus = std::make_shared<SessionBus>();
    std::string ignored;
    // A missing bus is not an error: the questions to it are skipped, its message is dropped, and
    // choice.bus stays null.
    if (bus->open("", ignored)) {
        answers.kwin = !bus->ownerOf("org.kde.KWin").empty();
        answers.mutterRemoteDesktop = !bus->ownerOf("org.gnome.Mutter.RemoteDesktop").empty();
        answers.portal = !bus->ownerOf("org.freedesktop.portal.Desktop").empty();
        choice.bus = std::move(bus);
    }
    answers.wlrVirtualPointer = c.offeredVersion("zwlr_virtual_pointer_manager_v1") != 0;
    const char* claimed = std::getenv("XDG_CURRENT_DESKTOP");
    choice.family = familyFor(claimed ? claimed : "", answers);
    return choice;
}

// The family's own name, with what the session claimed where that differs.
void name(Family& f, const FamilyChoice& choice) {
    // The part from the comma on is carried over: with "A, though B" and a family named "F", the
    // result is "F, though B".
    const std::string::size_type comma = choice.name.find(", though");
    if (comma != std::string::npos)
        f.name += choice.name.substr(comma);
}

}  // namespace

Family chooseFamily(Connection& c) {
    Choice choice = choose(c);
    Family f;
    switch (choice.family.family) {
        case DesktopFamily::kde:
            f = kde::makeFamily(c, choice.bus);
            break;
        case DesktopFamily::gnome:
            f = gnome::makeFamily(c, choice.bus);
            break;
        case DesktopFamily::wlroots:
        case DesktopFamily::other:
            f = wlr::makeFamily(c);
            break;
    }
    // Comes after the switch, which replaces f whole and would wipe a name changed earlier.
    name(f, choice.family);
    return f;
}

Family describeFamily(const Connection& c) {
    Choice choice = choose(c);
    Family f;
    switch (choice.family.family) {
        case DesktopFamily::kde:
            f = kde::describeFamily(c, *choice.bus);
            break;
        case DesktopFamily::gnome:
            f = gnome::describeFamily(*choice.bus);
            break;
        case DesktopFamily::wlroots:
        case DesktopFamily::other:
            f = wlr::describeFamily(c);
            break;
    }
    name(f, choice.family);
    return f;
}

}  // namespace host::wayland
