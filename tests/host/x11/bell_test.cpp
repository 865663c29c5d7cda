// Tones ring the display's bell at the asked pitch and duration, and leave the keyboard's own
// bell settings as they were.
#include "tests/host/x11/desktop_fixture.h"

#include <X11/XKBlib.h>

namespace {

TEST_F(X11DesktopTest, ToneRingsTheBellAtItsPitchAndPutsTheSettingsBack) {
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    ASSERT_TRUE(XkbQueryExtension(dpy(), &opcode, &event, &error, &major, &minor));
    // XKB reports bells only to connections that select them, and the desktop rings on a
    // connection other than this one. XSync makes sure the server has the selection before the
    // tone starts.
    XkbSelectEvents(dpy(), XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XKeyboardState before;
    XGetKeyboardControl(dpy(), &before);
    XSync(dpy(), False);

    host::x11::makeBell(*desktop)->start(880, 40);
    XkbBellNotifyEvent bell{};
    ASSERT_TRUE(xvfb::waitFor([&] {
        XEvent e;
        // All XKB events share one event code, so the type inside tells a bell from the rest.
        while (XCheckTypedEvent(dpy(), event, &e))
            if (reinterpret_cast<XkbEvent&>(e).any.xkb_type == XkbBellNotify) {
                bell = reinterpret_cast<XkbEvent&>(e).bell;
                return true;
            }
        return false;
    }));
    EXPECT_EQ(bell.pitch, 880);
    EXPECT_EQ(bell.duration, 40);
    XKeyboardState after;
    XGetKeyboardControl(dpy(), &after);
    EXPECT_EQ(after.bell_pitch, before.bell_pitch);
    EXPECT_EQ(after.bell_duration, before.bell_duration);
    const auto tones = host::log::events("tone");
    // The fixture clears the log during set-up, so one start must leave exactly one entry.
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].data["frequency"], 880);
}

}  // namespace
