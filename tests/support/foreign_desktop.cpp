/*
 * Builds windows on the simulated desktop and turns logged events into plain values that tests can
 * compare. Posts and tones come from the shared event log, so they cover what has happened since
 * it was last cleared.
 */
#include "tests/support/foreign_desktop.h"

#include <gtest/gtest.h>

#include "host/event_log.h"
#include "host/sim/desktop.h"

namespace deskfix {

HWND addWindow(const std::string& name, HWND parent, LONG x, LONG y, LONG cx, LONG cy,
               const std::string& className, ULONG style, USHORT id, HWND owner) {
    host::sim::ForeignWindowSpec s;
    s.name = name;
    s.parent = parent;
    s.x = x;
    s.y = y;
    s.cx = cx;
    s.cy = cy;
    s.className = className;
    s.style = style;
    s.id = id;
    s.owner = owner;
    HWND hwnd = host::sim::addForeignWindow(s);
    // A failure is reported but does not end the test, so the caller may get 0 back.
    EXPECT_NE(hwnd, 0u) << name;
    return hwnd;
}

Editor addEditor(const std::string& name, LONG x, LONG y, bool vertical, bool horizontal) {
    Editor e;
    e.frame = addWindow(name, HWND_DESKTOP, x, y, 400, 300);
    // The client leaves 5 units on each side of the 400 by 300 frame. The bars meet its edges: 370
    // + 20 is 390 and 20 + 270 is 290.
    e.client = addWindow(name + ".client", e.frame, 5, 5, 390, 290, "Client", 0, 0x8008, e.frame);
    if (vertical)
        e.vbar = addWindow(name + ".vbar", e.client, 370, 20, 20, 270, "#8", SBS_VERT, 7, e.client);
    if (horizontal)
        e.hbar = addWindow(name + ".hbar", e.client, 0, 0, 370, 20, "#8", SBS_HORZ, 8, e.client);
    return e;
}

std::vector<Post> posts() {
    std::vector<Post> out;
    for (const auto& e : host::log::events("post"))
        out.push_back({e.data["window"].get<std::string>(), e.data["msg"].get<ULONG>(),
                       e.data["mp1"].get<ULONG>(), e.data["mp2"].get<ULONG>()});
    return out;
}

std::vector<Tone> tones() {
    std::vector<Tone> out;
    for (const auto& e : host::log::events("tone"))
        out.push_back({e.data["frequency"].get<ULONG>(), e.data["duration"].get<ULONG>()});
    return out;
}

}  // namespace deskfix
