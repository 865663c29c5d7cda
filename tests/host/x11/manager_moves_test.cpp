// Moves and raises under the window managers people use, read back from the X server: a
// move the desktop calls done put the frame exactly where it was sent without changing its
// size, a raise called done put it above the other window, and what a manager refuses is
// logged as refused.
#include <iostream>

#include "tests/host/x11/manager_fixture.h"

namespace {

using xvfb::kHeight;

struct Expected {
    const char* manager;
    bool moves;   // the manager lets the window be moved
    bool raises;  // and brought in front of another (a tiling manager may refuse either way)
};
constexpr Expected kManagers[] = {
    {"none", true, true},    {"twm", true, true},   {"openbox", true, true},
    {"fluxbox", true, true}, {"xfwm4", true, true}, {"metacity", true, true},
    {"icewm", true, true},   {"fvwm", true, true},  {"i3", false, false},
};

class X11ManagerMovesTest : public X11ManagerTest {
  public:
    Window client(const std::vector<std::string>& argv, const std::string& cls) {
        server.spawn(argv);
        Window w = 0;
        xvfb::waitFor(
            [&] {
                w = xvfb::findClass(dpy(), cls);
                return w && (!managed || xvfb::topLevelOf(dpy(), w) != w);
            },
            60000);
        return w;
    }
    int stackIndex(Window w) {
        const Window frame = xvfb::topLevelOf(dpy(), w);
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        int index = -1;
        XQueryTree(dpy(), DefaultRootWindow(dpy()), &root, &parent, &kids, &n);
        for (unsigned i = 0; i < n; ++i)
            if (kids[i] == frame)
                index = static_cast<int>(i);
        if (kids)
            XFree(kids);
        return index;
    }
    size_t count(const char* type) { return host::log::events(type).size(); }

    // Drags the window in small steps, as the mover does, and checks every step read back:
    // answers how many steps the manager refused.
    int drag(Window w, HWND h, int steps) {
        // From where no manager keeps a window from going (the screen's edges and panels).
        WinSetWindowPos(h, HWND_TOP, 120, 100, 0, 0, SWP_MOVE);
        XRectangle start = frameOf(w);
        const int sx = 9, sy = 6;
        int refused = 0;
        for (int i = 1; i <= steps; ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const LONG x = start.x + sx * i;
            const LONG y = kHeight - (start.y + start.height) + sy * i;
            const size_t refusals = count("move-refused");
            const BOOL done = WinSetWindowPos(h, HWND_TOP, x, y, 0, 0, SWP_MOVE);
            const XRectangle now = frameOf(w);
            EXPECT_EQ(now.width, start.width) << "a move changed the width";
            EXPECT_EQ(now.height, start.height) << "a move changed the height";
            if (done) {
                EXPECT_EQ(now.x, x) << "reported done";
                EXPECT_EQ(kHeight - (now.y + now.height), y) << "reported done";
            } else {
                ++refused;
                std::cout << "[ refused ] " << host::log::events("move-refused").back().data.dump()
                          << "\n";
                EXPECT_EQ(count("move-refused"), refusals + 1) << "refused without a record";
            }
        }
        return refused;
    }
};

TEST_P(X11ManagerMovesTest, MovesAndRaisesAreDoneAsReportedAndNeverResize) {
    const std::string wm = GetParam();
    const Expected* want = nullptr;
    for (const Expected& e : kManagers)
        if (wm == e.manager)
            want = &e;
    ASSERT_NE(want, nullptr);

    struct Client {
        std::vector<std::string> argv;
        const char* cls;
    };
    std::vector<Client> clients = {
        {{"xterm", "-geometry", "40x10+60+60", "-title", "first", "-e", "sleep", "600"}, "XTerm"}};
    if (xvfb::installed("featherpad"))  // a Qt client: static gravity, XInput2
        clients.push_back({{"featherpad", "--standalone"}, "FeatherPad"});
    const Window other =
        client({"urxvt", "-geometry", "40x10+120+90", "-e", "sleep", "600"}, "URxvt");
    ASSERT_NE(other, 0u);
    for (const Client& c : clients) {
        SCOPED_TRACE(c.cls);
        const Window w = client(c.argv, c.cls);
        ASSERT_NE(w, 0u) << c.cls << " did not start";
        const HWND h = handleOf(w);
        ASSERT_NE(h, 0u);
        const int refused = drag(w, h, 6);
        std::string ways;
        for (const auto& m : host::log::events("move"))
            for (const char* key : {"how", "allowance"})
                if (m.data.contains(key) && ways.find(m.data[key].dump()) == std::string::npos)
                    ways.append(" ").append(m.data[key].dump());
        std::cout << "[ figure ] " << wm << " " << c.cls << ": " << 6 - refused << " of 6 moves"
                  << ways << "\n";
        if (want->moves)
            EXPECT_EQ(refused, 0) << "moves refused";
        else
            EXPECT_EQ(refused, 6) << "moves done";

        // The other window is put over this one and in front, then this one is raised.
        const XRectangle at = frameOf(w);
        const HWND ho = handleOf(other);
        WinSetWindowPos(ho, HWND_TOP, at.x + 20, kHeight - (at.y + frameOf(other).height) - 20, 0,
                        0, SWP_MOVE);
        WinSetWindowPos(ho, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
        const std::string otherRaise = host::log::events().back().type + " " +
                                       host::log::events().back().data.value("how", "");
        const bool overlapping = stackIndex(other) > stackIndex(w);
        const size_t refusals = count("raise-refused");
        const BOOL raised = WinSetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
        const auto record = host::log::events().back();
        std::cout << "[ figure ] " << wm << " " << c.cls << ": " << record.type << " ("
                  << record.data.value("how", "") << ")"
                  << (overlapping ? "" : ", the other window never came in front: " + otherRaise)
                  << "\n";
        if (raised) {
            EXPECT_EQ(record.type, "raise");
            EXPECT_GT(stackIndex(w), stackIndex(other)) << "reported raised but below";
        } else {
            EXPECT_EQ(count("raise-refused"), refusals + 1);
        }
        if (want->raises) {
            EXPECT_TRUE(raised) << "raise refused";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, X11ManagerMovesTest,
                         ::testing::Values("none", "twm", "openbox", "fluxbox", "xfwm4", "metacity",
                                           "icewm", "fvwm", "i3"));

}  // namespace
