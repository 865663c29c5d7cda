#include "host/wayland/session/desktop_family.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace host::wayland {
namespace {

// The family a desktop's name claims, in the order the names are given.
DesktopFamily claimed(const std::string& xdgCurrentDesktop) {
    std::stringstream names(xdgCurrentDesktop);
    std::string name;
    while (std::getline(names, name, ':')) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (name == "kde")
            return DesktopFamily::kde;
        if (name == "gnome" || name == "gnome-classic" || name == "gnome-flashback")
            return DesktopFamily::gnome;
        if (name == "sway" || name == "wlroots" || name == "hyprland" || name == "labwc" ||
            name == "wayfire" || name == "river")
            return DesktopFamily::wlroots;
    }
    return DesktopFamily::other;
}

DesktopFamily answering(const SessionAnswers& a, DesktopFamily claim) {
    // A session bus may carry more than one compositor's services (a nested session, a
    // stale name): the claimed one is taken when it answers.
    const bool claimAnswers = (claim == DesktopFamily::kde && a.kwin) ||
                              (claim == DesktopFamily::gnome && a.mutterRemoteDesktop) ||
                              (claim == DesktopFamily::wlroots && a.wlrVirtualPointer);
    if (claimAnswers)
        return claim;
    // Unclaimed, the compositor's own globals speak first: the bus may be another session's.
    if (a.wlrVirtualPointer)
        return DesktopFamily::wlroots;
    if (a.kwin)
        return DesktopFamily::kde;
    if (a.mutterRemoteDesktop)
        return DesktopFamily::gnome;
    // A GNOME session whose mutter we cannot reach still has its portal.
    if (claim == DesktopFamily::gnome && a.portal)
        return DesktopFamily::gnome;
    return DesktopFamily::other;
}

}  // namespace

const char* familyName(DesktopFamily family) {
    switch (family) {
        case DesktopFamily::wlroots:
            return "wlroots";
        case DesktopFamily::kde:
            return "KDE (KWin)";
        case DesktopFamily::gnome:
            return "GNOME (mutter)";
        case DesktopFamily::other:
            break;
    }
    return "unknown compositor";
}

FamilyChoice familyFor(const std::string& xdgCurrentDesktop, const SessionAnswers& answers) {
    const DesktopFamily claim = claimed(xdgCurrentDesktop);
    FamilyChoice choice;
    choice.family = answering(answers, claim);
    choice.name = familyName(choice.family);
    if (choice.family == DesktopFamily::gnome && !answers.mutterRemoteDesktop)
        choice.name += " through the desktop portal";
    if (claim != choice.family && !xdgCurrentDesktop.empty())
        choice.name += ", though XDG_CURRENT_DESKTOP says " + xdgCurrentDesktop;
    return choice;
}

}  // namespace host::wayland
