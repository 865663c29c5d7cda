// Moves and raises through sway's IPC: the window goes exactly where the mover asked, as
// sway's own tree tells, and a raise brings a window in front of the one it lay under.
#include "tests/host/wayland/sway_desktop_fixture.h"

namespace {

class SwayMoveTest : public SwayDesktopTest {
  public:
    HWND spawnFoot(const std::string& appId) {
        session.spawn({"foot", "--app-id=" + appId, "sh", "-c", "exec sleep 600"});
        auto v = session.waitForView(appId);
        EXPECT_TRUE(v) << "no " << appId << " window appeared";
        if (!v)
            return 0;
        return handleAt(v->rect.x + v->rect.cx / 2, v->rect.y + v->rect.cy / 2);
    }
};

TEST_F(SwayMoveTest, MoveIsReadBackExactlyFromSwaysTree) {
    if (!sway::installed("foot"))
        GTEST_SKIP() << "foot is not installed";
    const HWND h = spawnFoot("moved");
    ASSERT_NE(h, 0u);
    SWP before{};
    ASSERT_TRUE(WinQueryWindowPos(h, &before));
    // A tiled window is made floating first; then it keeps its size wherever it goes, also
    // partly off the output, as the mover lets it.
    struct Case {
        LONG x, y;
    };
    for (const Case c : {Case{200, 150}, Case{0, 0}, Case{-100, 300}, Case{kWidth - 50, 20}}) {
        SCOPED_TRACE(testing::Message() << "to " << c.x << "," << c.y);
        ASSERT_TRUE(WinSetWindowPos(h, HWND_TOP, c.x, c.y, 0, 0, SWP_MOVE));
        auto v = session.view("moved");
        ASSERT_TRUE(v);
        EXPECT_TRUE(v->floating);
        EXPECT_EQ(v->rect.x, c.x);
        EXPECT_EQ(kHeight - (v->rect.y + v->rect.cy), c.y);
        SWP now{};
        ASSERT_TRUE(WinQueryWindowPos(h, &now));
        EXPECT_EQ(now.x, c.x);
        EXPECT_EQ(now.y, c.y);
        EXPECT_EQ(now.cx, v->rect.cx);
    }
    const auto moves = host::log::events("move");
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().data["readX"], kWidth - 50);
    // Sizes are not changed here: refused, not claimed.
    EXPECT_FALSE(WinSetWindowPos(h, HWND_TOP, 10, 10, 300, 200, SWP_MOVE | SWP_SIZE));
    auto v = session.view("moved");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->rect.x, kWidth - 50);
}

TEST_F(SwayMoveTest, RaiseBringsTheWindowInFront) {
    if (!sway::installed("foot"))
        GTEST_SKIP() << "foot is not installed";
    const HWND below = spawnFoot("below");
    const HWND above = spawnFoot("above");
    ASSERT_NE(below, 0u);
    ASSERT_NE(above, 0u);
    // Both floating, the second one over the first.
    ASSERT_TRUE(WinSetWindowPos(below, HWND_TOP, 100, 100, 0, 0, SWP_MOVE));
    ASSERT_TRUE(WinSetWindowPos(above, HWND_TOP, 150, 150, 0, 0, SWP_MOVE));
    auto topAt = [&] {  // the window at a point both cover
        return handleAt(200, kHeight - 1 - 200);
    };
    ASSERT_TRUE(session.command("[app_id=above] focus"));
    ASSERT_TRUE(sway::waitFor([&] { return topAt() == above; }, 5000));
    ASSERT_TRUE(WinSetWindowPos(below, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER));
    EXPECT_TRUE(sway::waitFor([&] { return topAt() == below; }, 5000));
    // A window cannot be sent to the back here: said so, not claimed.
    host::log::clear();
    EXPECT_FALSE(WinSetWindowPos(below, HWND_BOTTOM, 0, 0, 0, 0, SWP_ZORDER));
    EXPECT_EQ(host::log::events("raise-refused").size(), 1u);
}

TEST_F(SwayMoveTest, AWindowThatClosedCannotBeMovedAndItsHandleIsGone) {
    if (!sway::installed("foot"))
        GTEST_SKIP() << "foot is not installed";
    session.spawn({"foot", "--app-id=short", "sh", "-c", "exec sleep 600"});
    auto v = session.waitForView("short");
    ASSERT_TRUE(v);
    const HWND h = handleAt(v->rect.x + 10, v->rect.y + 10);
    ASSERT_TRUE(WinIsWindow(0, h));
    ASSERT_TRUE(session.command("[app_id=short] kill"));
    ASSERT_TRUE(sway::waitFor([&] { return !session.view("short"); }));
    EXPECT_TRUE(sway::waitFor([&] { return !WinIsWindow(0, h); }, 2000));
    EXPECT_FALSE(WinSetWindowPos(h, HWND_TOP, 10, 10, 0, 0, SWP_MOVE));
}

}  // namespace
