// Which family of Wayland compositor the session runs: what decides how each action is
// done. XDG_CURRENT_DESKTOP says what the session claims to be; the session bus and the
// compositor's globals say what answers. What answers wins, and the start-up line names both
// when they disagree. Host code only.
#pragma once

#include <string>

namespace host::wayland {

enum class DesktopFamily {
    wlroots,  // virtual pointer, screencopy, layer shell (sway, labwc, Hyprland ...)
    kde,      // KWin: fake input, its scripts, its screenshots, layer shell
    gnome,    // mutter: remote desktop only
    other,    // none of the above answers
};

// What the session answered when asked.
struct SessionAnswers {
    bool kwin = false;                 // org.kde.KWin on the session bus
    bool mutterRemoteDesktop = false;  // org.gnome.Mutter.RemoteDesktop on the session bus
    bool portal = false;               // org.freedesktop.portal.Desktop on the session bus
    bool wlrVirtualPointer = false;    // the compositor's globals
};

struct FamilyChoice {
    DesktopFamily family = DesktopFamily::other;
    std::string name;  // for the start-up line: "KDE (KWin)", "GNOME (mutter) ..."
};

// xdgCurrentDesktop is the variable's value: names separated by colons ("ubuntu:GNOME").
FamilyChoice familyFor(const std::string& xdgCurrentDesktop, const SessionAnswers& answers);

const char* familyName(DesktopFamily family);

}  // namespace host::wayland
