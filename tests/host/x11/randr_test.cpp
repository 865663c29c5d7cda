// The desktop follows the display's size when RandR changes it: the screen size, the system
// values and the flip between X and desktop coordinates all take the new height.
#include "tests/host/x11/desktop_fixture.h"

#include <X11/extensions/Xrandr.h>

namespace {

int lastError = 0;
int keepError(Display*, XErrorEvent* e) {
    lastError = e->error_code;
    return 0;
}

// Asks the X server for a screen size; false, with the reason, when it refuses.
bool setScreenSize(Display* d, int cx, int cy, std::string& why) {
    int event, error;
    if (!XRRQueryExtension(d, &event, &error)) {
        why = "the X server has no RandR";
        return false;
    }
    int minW, minH, maxW, maxH;
    if (!XRRGetScreenSizeRange(d, DefaultRootWindow(d), &minW, &minH, &maxW, &maxH) || cx < minW ||
        cy < minH || cx > maxW || cy > maxH) {
        why = "Xvfb here sizes its screen only within " + std::to_string(minW) + "x" +
              std::to_string(minH) + ".." + std::to_string(maxW) + "x" + std::to_string(maxH);
        return false;
    }
    XSync(d, False);
    lastError = 0;
    auto* saved = XSetErrorHandler(keepError);
    // A screen smaller than the output's mode is refused while the output shows that mode:
    // the output goes dark for the test (Xvfb has nothing to show it anyway).
    if (XRRScreenResources* r = XRRGetScreenResources(d, DefaultRootWindow(d))) {
        for (int i = 0; i < r->ncrtc; ++i)
            XRRSetCrtcConfig(d, r, r->crtcs[i], CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
        XRRFreeScreenResources(r);
    }
    // The physical size keeps the screen's density; the server wants one.
    const int mmW = DisplayWidthMM(d, DefaultScreen(d)) * cx / DisplayWidth(d, DefaultScreen(d));
    const int mmH = DisplayHeightMM(d, DefaultScreen(d)) * cy / DisplayHeight(d, DefaultScreen(d));
    XRRSetScreenSize(d, DefaultRootWindow(d), cx, cy, mmW, mmH);
    XSync(d, False);
    XSetErrorHandler(saved);
    if (lastError != 0) {
        why = "Xvfb here refuses a screen of " + std::to_string(cx) + "x" + std::to_string(cy) +
              " (X error " + std::to_string(lastError) + ")";
        return false;
    }
    return true;
}

TEST_F(X11DesktopTest, ScreenSizeFollowsRandRChanges) {
    struct Size {
        int cx, cy;
    };
    // Smaller, as wide but lower, then back to the start. Xvfb's largest screen is the one it
    // began with, so nothing larger is asked.
    for (const Size s :
         {Size{800, 600}, Size{xvfb::kWidth, 400}, Size{xvfb::kWidth, xvfb::kHeight}}) {
        std::string why;
        if (!setScreenSize(dpy(), s.cx, s.cy, why))
            GTEST_SKIP() << why;
        EXPECT_TRUE(xvfb::waitFor([&] {
            const SIZEL now = host::desktop().screenSize();
            return now.cx == s.cx && now.cy == s.cy;
        })) << s.cx
            << "x" << s.cy;
        EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), s.cx);
        EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), s.cy);
        // The X origin is the desktop's top-left pel at the new height.
        xvfb::movePointer(dpy(), 0, 0);
        POINTL pt{};
        WinQueryPointerPos(HWND_DESKTOP, &pt);
        EXPECT_EQ(pt.x, 0);
        EXPECT_EQ(pt.y, s.cy - 1) << s.cx << "x" << s.cy;
        RECTL r{};
        WinQueryWindowRect(HWND_DESKTOP, &r);
        EXPECT_EQ(r.xRight, s.cx);
        EXPECT_EQ(r.yTop, s.cy);
    }
}

}  // namespace
