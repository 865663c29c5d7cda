// The X11 desktop under a real window manager on a private Xvfb: the manager runs with a home
// of its own (no test reads or writes the user's settings) and is started once per test, which
// then goes through all the cases of one behaviour.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/x11/desktop_fixture.h"

// After gtest: Xlib's macros would clash with it.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

class X11ManagerTest : public X11DesktopTest, public ::testing::WithParamInterface<const char*> {
  public:
    void SetUp() override {
        X11DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startManager(GetParam());
    }
    void TearDown() override {
        X11DesktopTest::TearDown();
        if (!home.empty())
            std::filesystem::remove_all(home);
    }

    void startManager(const std::string& wm) {
        if (wm == "none")
            return;
        if (!xvfb::installed(wm))
            GTEST_SKIP() << wm << " is not installed";
        char dir[] = "/tmp/ambidex-wm-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home = dir;
        std::vector<std::string> argv{"env",
                                      "HOME=" + home,
                                      "XDG_CONFIG_HOME=" + home + "/.config",
                                      "XDG_CACHE_HOME=" + home + "/.cache",
                                      "XDG_DATA_HOME=" + home + "/.local",
                                      "GSETTINGS_BACKEND=memory",
                                      wm};
        if (wm == "i3") {
            // No bar and no wizard: the manager alone, tiling as it does by default.
            std::ofstream(home + "/i3.config")
                << "font pango:monospace 8\nfocus_follows_mouse no\n";
            argv.insert(argv.end(), {"-c", home + "/i3.config"});
        }
        if (wm == "xfwm4")
            argv.push_back("--compositor=off");
        if (wm == "twm")  // windows without a position of their own are placed, not waited on
            std::ofstream(home + "/.twmrc")
                << "RandomPlacement\nUsePPosition \"on\"\nTitleFont \"fixed\"\n"
                   "ResizeFont \"fixed\"\nMenuFont \"fixed\"\nIconFont \"fixed\"\n"
                   "IconManagerFont \"fixed\"\n";
        if (wm == "metacity")
            argv.push_back("--replace");
        server.spawn(argv);
        // The manager runs once it frames a window.
        const Window probe = managedWindow(10, 10, 50, 50, 0x808080, 0, "probe");
        ASSERT_TRUE(xvfb::waitFor([&] { return xvfb::topLevelOf(dpy(), probe) != probe; }, 30000))
            << wm << " did not frame a window";
        managed = true;
        XDestroyWindow(dpy(), probe);
        XSync(dpy(), False);
    }

    // A window of the test's own that the manager frames (none there is), named for finding,
    // and once it is mapped and framed.
    Window managedWindow(int x, int y, int cx, int cy, unsigned long background, long events,
                         const char* name) {
        Display* d = dpy();
        XSetWindowAttributes a{};
        a.background_pixel = background;
        a.event_mask = events | StructureNotifyMask;
        const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, cx, cy, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
        // A position of the user's own: twm would otherwise wait for the window to be placed.
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = cx;
        hints.height = cy;
        XSetWMNormalHints(d, w, &hints);
        XStoreName(d, w, name);
        XMapRaised(d, w);
        XSync(d, False);
        xvfb::waitFor(
            [&] {
                XWindowAttributes wa;
                return XGetWindowAttributes(d, w, &wa) && wa.map_state == IsViewable;
            },
            30000);
        if (managed)
            xvfb::waitFor([&] { return xvfb::topLevelOf(dpy(), w) != w; }, 30000);
        return w;
    }

    // The frame's rectangle on the root, X coordinates.
    XRectangle frameOf(Window w) {
        const Window frame = xvfb::topLevelOf(dpy(), w);
        XWindowAttributes a{};
        XGetWindowAttributes(dpy(), frame, &a);
        return {static_cast<short>(a.x), static_cast<short>(a.y),
                static_cast<unsigned short>(a.width + 2 * a.border_width),
                static_cast<unsigned short>(a.height + 2 * a.border_width)};
    }

    // The desktop's handle of a window, once it has heard of it: the one of its children
    // whose rectangle is the window's frame.
    HWND handleOf(Window w) {
        HWND found = 0;
        xvfb::waitFor([&] {
            const XRectangle r = frameOf(w);
            HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
            while (HWND c = WinGetNextWindow(e)) {
                SWP p{};
                if (WinQueryWindowPos(c, &p) && p.x == r.x && p.cx == r.width && p.cy == r.height &&
                    p.y == xvfb::kHeight - (r.y + r.height))
                    found = c;
            }
            WinEndEnumWindows(e);
            return found != 0;
        });
        return found;
    }

    std::string home;
    bool managed = false;
};
