// Choosing the Wayland desktop, as the server does at start-up: a Wayland display that
// answers wins over DISPLAY (XWayland's, under Wayland), what a compositor lacks is said
// once and never claimed as done, and a server whose compositor goes away stops with its
// message and its settings saved.
#include <fstream>

#include "host/graphics/screen.h"
#include "host/host_start.h"
#include "tests/host/wayland/bare_compositor.h"
#include "tests/host/wayland/sway_desktop_fixture.h"
#include "tests/support/ambidex_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::AmbidexProcess;
using testing_support::AmbidexSandbox;
using testing_support::runAmbidex;
using testing_support::runAmbidexctl;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(WaylandBackendChoice, CompositorWithoutTheFamilysProtocolsSaysWhatIsMissingAndDoesNothing) {
    testing_support::TempDir dir;
    sway::BareCompositor bare;
    std::string why;
    ASSERT_TRUE(bare.start(dir.path(), why)) << why;
    unsetenv("SWAYSOCK");
    host::HostConfig config;
    config.simulated = false;
    config.wayland = true;
    config.display = bare.socket();
    host::setHostConfig(config);
    std::string error;
    host::Desktop* desktop = host::wayland::openDesktop(bare.socket(), error);
    ASSERT_NE(desktop, nullptr) << error;
    host::installDesktop(std::unique_ptr<host::Desktop>(desktop));
    const auto started = host::log::events("wayland-desktop");
    ASSERT_EQ(started.size(), 1u);
    const std::vector<std::string> missing = started[0].data["missing"];
    ASSERT_EQ(missing.size(), 4u);
    for (const char* part : {"virtual pointer", "layer shell", "screen copy", "SWAYSOCK"})
        EXPECT_TRUE(std::any_of(missing.begin(), missing.end(), [&](const std::string& m) {
            return has(m, part);
        })) << part;
    // The status says the same, from the globals alone.
    const auto status = host::describeDesktop();
    ASSERT_EQ(status.size(), 5u);
    EXPECT_EQ(status[0], "Wayland (wlroots) on " + bare.socket());
    EXPECT_EQ(std::vector<std::string>(status.begin() + 1, status.end()), missing);

    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1024);
    EXPECT_FALSE(host::desktop().movePointer({10, 10}));
    // The whole screen is the one stand-in window; nothing reaches it.
    POINTL pt{100, 100};
    const HWND w = WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE);
    ASSERT_NE(w, 0u);
    host::log::clear();
    EXPECT_TRUE(WinPostMsg(w, WM_VSCROLL, MPFROMLONG(0x8006), MPFROM2SHORT(0, SB_LINEDOWN)));
    const auto dropped = host::log::events("post-dropped");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].data["reason"], "no virtual pointer");
    EXPECT_TRUE(host::log::events("post").empty());
    EXPECT_FALSE(WinSetWindowPos(w, HWND_TOP, 10, 10, 0, 0, SWP_MOVE));
    EXPECT_EQ(host::log::events("move-refused").size(), 1u);
    EXPECT_TRUE(host::log::events("move").empty());
    const host::Image shot = host::screen::compose(RECTL{0, 0, 10, 10});
    (void)shot;  // without a screen copy the composed picture stands in; it must not hang
    host::wayland::closeDesktop(desktop);
}

class SwayChoiceTest : public ::testing::Test {
  public:
    void SetUp() override {
        if (!sway::installed("sway"))
            GTEST_SKIP() << "sway is not installed";
        std::string why;
        sway::Options options;
        options.xwayland = sway::installed("Xwayland");
        ASSERT_TRUE(session.start(why, options)) << why;
        sandbox.addEnvironment("WAYLAND_DISPLAY=" + session.waylandSocket());
        sandbox.addEnvironment("SWAYSOCK=" + session.swaySocket());
        if (options.xwayland) {
            xDisplay = session.xDisplay();
            ASSERT_FALSE(xDisplay.empty()) << "sway named no X display";
            sandbox.addEnvironment("DISPLAY=" + xDisplay);
        }
    }
    sway::Session session;
    AmbidexSandbox sandbox;
    std::string xDisplay;
};

TEST_F(SwayChoiceTest, WaylandIsChosenOverXWaylandsDisplayAndTheStatusSaysWhatIsMissing) {
    sandbox.addEnvironment("AMBIDEX_HOST=");
    auto status = runAmbidexctl(sandbox, {"status"}, 30000);
    EXPECT_TRUE(
        has(status.out, "desktop: Wayland (wlroots, sway) on " + session.waylandSocket() + "\n"))
        << status.out;
    EXPECT_FALSE(has(status.out, "not available")) << status.out;
    // Without sway's socket the mover has nobody to ask.
    sandbox.addEnvironment("SWAYSOCK=");
    status = runAmbidexctl(sandbox, {"status"}, 30000);
    EXPECT_TRUE(has(status.out, "desktop: Wayland (wlroots) on ")) << status.out;
    EXPECT_TRUE(has(status.out, "  not available: moving windows is not available")) << status.out;
    // The server says so once at start, and names the Wayland desktop, not the X one.
    AmbidexProcess server(sandbox, {"-h"});
    ASSERT_TRUE(sway::waitFor([&] { return has(server.err(), "real host:"); }, 30000))
        << server.err();
    EXPECT_TRUE(has(server.err(), "desktop Wayland (wlroots on $WAYLAND_DISPLAY)")) << server.err();
    EXPECT_FALSE(has(server.err(), "X11")) << server.err();
    const std::string err = server.err();
    const auto first = err.find("moving windows is not available");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("moving windows is not available", first + 1), std::string::npos) << err;
    EXPECT_EQ(runAmbidex(sandbox, {"-q"}, 30000).status, 0);
    EXPECT_EQ(server.wait(30000), 0) << server.err();
}

TEST_F(SwayChoiceTest, ServerWhoseCompositorGoesAwayStopsWithItsSettingsSaved) {
    std::ofstream(sandbox.file("scenario.json")) << "{}";
    sandbox.setProfileText("[Ambidex]\nTwoEnabled=1\nFunc=S\nSource=A\n");
    sandbox.addEnvironment("AMBIDEX_HOST=wayland:" + sandbox.file("scenario.json"));
    AmbidexProcess server(sandbox, {"-h"});
    // The first cycle configures the stick once the server runs.
    ASSERT_TRUE(sway::waitFor([&] { return has(server.out(), "Nubstick"); }, 60000))
        << server.out() << server.err();
    session.killCompositor();
    EXPECT_EQ(server.wait(60000), 0);
    EXPECT_TRUE(has(server.err(), "the connection to the Wayland display " +
                                      session.waylandSocket() + " was lost"))
        << server.err();
    // Saved on the way out: every setting is written back, not only the ones given.
    EXPECT_TRUE(has(sandbox.profileText(), "ScrollInv=")) << sandbox.profileText();
}

}  // namespace
