// The cursor's place on sway, which no protocol tells: the desktop finds it with a see-through
// overlay over the whole output, shown for a moment, once what it knew is too old.
#include "tests/host/wayland/sway_desktop_fixture.h"
#include "tests/host/wayland/test_window.h"

namespace {

TEST_F(SwayDesktopTest, TheCursorMovedByTheUsersMouseIsFoundAnywhereOnTheOutput) {
    sway::TestWindow user;  // the user's mouse, and a window under the cursor
    std::string why;
    ASSERT_TRUE(user.show(session.waylandSocket(), "user", why)) << why;
    ASSERT_TRUE(sway::waitFor([&] { return user.width() > 0; }, 10000));
    pointTo(640, 400);  // known to the desktop: it put it there
    struct Point {
        int x, y;  // output coordinates, y down
    };
    for (const Point p : {Point{100, 120}, Point{kWidth - 1, kHeight - 1}, Point{0, 0}}) {
        user.mouseTo(p.x, p.y);
        // Longer than a place found is trusted: the desktop must look again.
        sway::waitFor([] { return false; }, 300);
        const POINTL at = host::desktop().pointerPos();
        EXPECT_EQ(at.x, p.x) << p.x << "," << p.y;
        EXPECT_EQ(at.y, kHeight - 1 - p.y) << p.x << "," << p.y;
        // The overlay has gone, and the window below has the pointer again: the user's
        // wheel still reaches it.
        const int axes = user.axisEvents();
        user.wheel();
        EXPECT_TRUE(sway::waitFor([&] { return user.axisEvents() > axes; }, 5000))
            << p.x << "," << p.y;
    }
}

// At rest the cursor's place and the window list both lapse; the first look finds the cursor
// and reads the list beside it, and that list is the one the lookup then uses: a window
// opened meanwhile is the one found under the cursor.
TEST_F(SwayDesktopTest, AWindowOpenedWhileTheDesktopRestedIsFoundUnderTheCursorAtTheFirstLook) {
    sway::TestWindow user;
    std::string why;
    ASSERT_TRUE(user.show(session.waylandSocket(), "user", why)) << why;
    ASSERT_TRUE(sway::waitFor([&] { return user.width() > 0; }, 10000));
    pointTo(kWidth / 4, kHeight / 2);
    char name[32] = {};
    ASSERT_GT(WinQueryClassName(handleAt(kWidth / 4, kHeight / 2), sizeof name, name), 0);
    EXPECT_STREQ(name, "user");
    // The second window takes the right half of the output; the user's mouse goes there.
    sway::TestWindow second;
    ASSERT_TRUE(second.show(session.waylandSocket(), "second", why)) << why;
    ASSERT_TRUE(sway::waitFor([&] { return second.width() > 0 && user.width() < kWidth; }, 10000));
    user.mouseTo(kWidth * 3 / 4, kHeight / 2);
    sway::waitFor([] { return false; }, 300);
    POINTL at{};
    ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &at));
    EXPECT_EQ(at.x, kWidth * 3 / 4);
    ASSERT_GT(WinQueryClassName(WinWindowFromPoint(HWND_DESKTOP, &at, TRUE), sizeof name, name), 0);
    EXPECT_STREQ(name, "second");
}

}  // namespace
