// Scroll messages posted to real Wayland clients become wheel steps of the virtual pointer:
// foot and a GTK window scroll by lines and pages in both directions, proved by their
// pixels, and the wheel reaches the window under the cursor, not the focused one.
#include <fstream>

#include "tests/host/wayland/sway_desktop_fixture.h"

namespace {

class SwayScrollTest : public SwayDesktopTest {
  public:
    void SetUp() override {
        if (!sway::installed("grim"))
            GTEST_SKIP() << "grim is not installed: the pictures cannot be read";
        SwayDesktopTest::SetUp();
    }
    // Posts a command and waits until the window's picture changed; returns it settled.
    std::vector<std::uint32_t> scroll(bool vertical, USHORT command, int times = 1) {
        const auto before = session.settled(area);
        for (int i = 0; i < times; ++i)
            postScroll(vertical ? vbar : hbar, vertical, command);
        EXPECT_TRUE(sway::waitFor([&] { return session.grab(area) != before; }, 10000))
            << "the window did not scroll";
        return session.settled(area);
    }
    void expectBackTo(const std::vector<std::uint32_t>& picture) {
        EXPECT_TRUE(sway::waitFor([&] { return session.grab(area) == picture; }, 10000))
            << "the window did not scroll back";
    }
    // Finds the view, puts the cursor on it and finds its bars as the program does.
    void findBars(const std::string& appId) {
        auto v = session.waitForView(appId);
        ASSERT_TRUE(v) << "no " << appId << " window appeared";
        view = *v;
        // Inside the window, clear of its edges.
        area = {view.rect.x + 20, view.rect.y + 40, view.rect.cx - 60, view.rect.cy - 80};
        pointTo(view.rect.x + view.rect.cx / 2, view.rect.y + view.rect.cy / 2);
        client = handleAt(view.rect.x + view.rect.cx / 2, view.rect.y + view.rect.cy / 2);
        ASSERT_NE(client, 0u);
        ASSERT_TRUE(host::desktop().isForeignWindow(client));
        char name[32] = {};
        WinQueryClassName(client, sizeof name, name);
        EXPECT_EQ(std::string(name), appId);
        vbar = scrollBar(client, true);
        hbar = scrollBar(client, false);
        ASSERT_NE(vbar, 0u);
        ASSERT_NE(hbar, 0u);
        EXPECT_EQ(WinQueryWindow(vbar, QW_OWNER), client);
        EXPECT_NE(WinQueryWindowUShort(vbar, QWS_ID), WinQueryWindowUShort(hbar, QWS_ID));
        // The window is drawn once it shows its text.
        sway::waitFor([&] { return !session.settled(area).empty(); }, 10000);
    }
    std::string longText() {
        const std::string text = session.runtimeDir() + "/home/long-text.txt";
        std::ofstream out(text);
        for (int i = 1; i <= 3000; ++i)
            out << "line " << i << " of a long text that a GTK window shows\n";
        return text;
    }

    sway::Session::View view;
    sway::Rect area;
    HWND client = 0, vbar = 0, hbar = 0;
};

TEST_F(SwayScrollTest, FootScrollsByLinesAndAPageIsThreeSteps) {
    if (!sway::installed("foot"))
        GTEST_SKIP() << "foot is not installed";
    session.spawn({"foot", "sh", "-c", "seq 1 3000; exec sleep 600"});
    findBars("foot");
    // The text ends at its last line: scrolling down first has nowhere to go.
    const auto bottom = session.settled(area);
    scroll(true, SB_LINEUP);
    scroll(true, SB_LINEDOWN);
    expectBackTo(bottom);
    const auto threeSteps = scroll(true, SB_LINEUP, 3);
    scroll(true, SB_LINEDOWN, 3);
    expectBackTo(bottom);
    scroll(true, SB_PAGEUP);
    expectBackTo(threeSteps);
    scroll(true, SB_PAGEDOWN);
    expectBackTo(bottom);
    const auto posts = host::log::events("post");
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back().data["steps"], 3);
    EXPECT_EQ(posts.back().data["direction"], 1);
    EXPECT_EQ(posts.back().data["con"], view.id);
}

TEST_F(SwayScrollTest, GtkTextViewScrollsByLinesAndPagesBothWays) {
    if (!sway::installed("zenity"))
        GTEST_SKIP() << "zenity is not installed";
    session.spawn(
        {"zenity", "--text-info", "--filename=" + longText(), "--width=500", "--height=400"},
        {"GDK_BACKEND=wayland"});
    findBars("zenity");
    const auto top = session.settled(area);
    scroll(true, SB_LINEDOWN);
    scroll(true, SB_LINEUP);
    expectBackTo(top);
    const auto page = scroll(true, SB_PAGEDOWN);
    scroll(true, SB_PAGEUP);
    expectBackTo(top);
    scroll(true, SB_PAGEDOWN);
    expectBackTo(page);
}

TEST_F(SwayScrollTest, WheelReachesTheWindowUnderTheCursorNotTheFocusedOne) {
    if (!sway::installed("foot"))
        GTEST_SKIP() << "foot is not installed";
    session.spawn({"foot", "--app-id=left", "sh", "-c", "seq 1 3000; exec sleep 600"});
    ASSERT_TRUE(session.waitForView("left"));
    session.spawn({"foot", "--app-id=right", "sh", "-c", "seq 1 3000; exec sleep 600"});
    auto right = session.waitForView("right");
    ASSERT_TRUE(right);
    ASSERT_TRUE(sway::waitFor([&] {
        auto l = session.view("left");
        return l && l->rect.cx < kWidth;  // tiled side by side
    }));
    ASSERT_TRUE(session.command("[app_id=right] focus"));
    findBars("left");
    right = session.view("right");
    ASSERT_TRUE(right && right->focused);
    const sway::Rect rightArea{right->rect.x + 20, right->rect.y + 40, right->rect.cx - 60,
                               right->rect.cy - 80};
    const auto focusedBefore = session.settled(rightArea);
    scroll(true, SB_PAGEUP);
    EXPECT_EQ(session.settled(rightArea), focusedBefore) << "the focused window scrolled";
    // With the cursor over nothing of the window's, the post is dropped.
    pointTo(right->rect.x + 50, right->rect.y + 50);
    host::log::clear();
    postScroll(vbar, true, SB_LINEUP);
    const auto dropped = host::log::events("post-dropped");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].data["reason"], "pointer not over the window");
}

}  // namespace
