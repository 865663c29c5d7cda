// The desktop family from what the session claims and what answers.
#include <gtest/gtest.h>

#include "host/wayland/session/desktop_family.h"

namespace {

using host::wayland::DesktopFamily;
using host::wayland::familyFor;
using host::wayland::SessionAnswers;

// Runs familyFor over a table of claims and answering services and compares both the family and
// its display name. The rows fix the order of precedence: a claim that is answered wins, otherwise
// what answers decides, and the name then mentions the claim it contradicts.
TEST(FamilyChoice, WhatAnswersWinsAndADisagreementIsNamed) {
    SessionAnswers kwin, mutter, portalOnly, wlr, kwinAndWlr, none;
    kwin.kwin = true;
    mutter.mutterRemoteDesktop = true;
    portalOnly.portal = true;
    wlr.wlrVirtualPointer = true;
    kwinAndWlr.kwin = kwinAndWlr.wlrVirtualPointer = true;
    struct Case {
        const char* xdg;
        SessionAnswers answers;
        DesktopFamily family;
        const char* name;
    };
    // The claim may be a list and in either case: "ubuntu:GNOME" and "gnome" both count as GNOME.
    // A portal alone is enough for a GNOME claim but not for a KDE one, which ends as other.
    const Case cases[] = {
        {"KDE", kwin, DesktopFamily::kde, "KDE (KWin)"},
        {"ubuntu:GNOME", mutter, DesktopFamily::gnome, "GNOME (mutter)"},
        {"gnome", portalOnly, DesktopFamily::gnome, "GNOME (mutter) through the desktop portal"},
        {"sway", wlr, DesktopFamily::wlroots, "wlroots"},
        // A claim that answers beats another family's service on the same bus.
        {"KDE", kwinAndWlr, DesktopFamily::kde, "KDE (KWin)"},
        // Unclaimed, the compositor's globals speak before the bus.
        {"", kwinAndWlr, DesktopFamily::wlroots, "wlroots"},
        {"", kwin, DesktopFamily::kde, "KDE (KWin)"},
        {"GNOME", kwin, DesktopFamily::kde, "KDE (KWin), though XDG_CURRENT_DESKTOP says GNOME"},
        {"KDE", none, DesktopFamily::other,
         "unknown compositor, though XDG_CURRENT_DESKTOP says KDE"},
        {"KDE", portalOnly, DesktopFamily::other,
         "unknown compositor, though XDG_CURRENT_DESKTOP says KDE"},
    };
    for (const Case& c : cases) {
        const auto choice = familyFor(c.xdg, c.answers);
        // EXPECT lets the remaining rows run, so the message names the row.
        EXPECT_EQ(choice.family, c.family) << c.xdg << " / " << c.name;
        EXPECT_EQ(choice.name, c.name) << c.xdg;
    }
}

}  // namespace
