// Choosing the desktop, as the server does at start-up: no display or a dead one ends a
// server at once with the reason and status 1, "-q" needs none, and a server whose display
// goes away stops with its settings saved.
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/host/x11/xvfb.h"
#include "tests/support/ambidex_process.h"

namespace {

using testing_support::AmbidexProcess;
using testing_support::AmbidexSandbox;

TEST(X11BackendChoice, ServerWithoutADisplayEndsAtOnceSayingWhyAndQuitNeedsNone) {
    struct Case {
        const char* host;
        const char* display;
        const char* says;
    };
    const Case cases[] = {
        {"AMBIDEX_HOST=", "DISPLAY=", "AMBIDEX_HOST=sim"},
        {"AMBIDEX_HOST=", "DISPLAY=:9999", "the X display :9999 does not answer"},
        {"AMBIDEX_HOST=x11", "DISPLAY=:9999", "the X display :9999 does not answer"},
        {"AMBIDEX_HOST=real", "DISPLAY=", "DISPLAY is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.host << " " << c.display);
        AmbidexSandbox sandbox;
        sandbox.addEnvironment(c.host);
        sandbox.addEnvironment(c.display);
        sandbox.addEnvironment("WAYLAND_DISPLAY=");
        AmbidexProcess server(sandbox, {"-h"});
        EXPECT_EQ(server.wait(60000), 1);
        EXPECT_NE(server.err().find(c.says), std::string::npos) << server.err();
        AmbidexProcess quit(sandbox, {"-q"});
        EXPECT_EQ(quit.wait(60000), 0) << quit.err();
    }
}

TEST(X11BackendChoice, ServerWhoseDisplayGoesAwayStopsWithItsSettingsSaved) {
    xvfb::Server x;
    std::string why;
    if (!xvfb::installed("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(x.start(why)) << why;
    AmbidexSandbox sandbox;
    std::ofstream(sandbox.file("scenario.json")) << "{}";
    sandbox.setProfileText("[Ambidex]\nTwoEnabled=1\nFunc=S\nSource=A\n");
    sandbox.addEnvironment("AMBIDEX_HOST=x11:" + sandbox.file("scenario.json"));
    sandbox.addEnvironment("DISPLAY=" + x.name());
    AmbidexProcess server(sandbox, {"-h"});
    // The first cycle configures the stick once the server runs.
    ASSERT_TRUE(
        xvfb::waitFor([&] { return server.out().find("Nubstick") != std::string::npos; }, 60000))
        << server.out() << server.err();
    x.stop();
    EXPECT_EQ(server.wait(60000), 0);
    EXPECT_NE(server.err().find("the connection to the X display " + x.name() + " was lost"),
              std::string::npos)
        << server.err();
    // Saved on the way out: every setting is written back, not only the ones given.
    EXPECT_NE(sandbox.profileText().find("ScrollInv="), std::string::npos) << sandbox.profileText();
}

// The display going away while the lens read the screen used to stop the reading thread for
// good with the graphics and connection locks held: the message came, nothing was saved and
// the process never ended. Killed at a different moment of the lens's moves each round, the
// server saves and ends every time.
TEST(X11BackendChoice, ServerWhoseDisplayGoesAwayWhileTheLensReadsSavesAndEnds) {
    if (!xvfb::installed("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    nlohmann::json scenario;
    for (int at = 0; at < 20000; at += 10)  // the lens moves all the time
        scenario["device"].push_back({{"at", at}, {"dx", at % 400 < 200 ? 7 : -7}, {"dy", 3}});
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        xvfb::Server x;
        std::string why;
        ASSERT_TRUE(x.start(why)) << why;
        AmbidexSandbox sandbox;
        std::ofstream(sandbox.file("scenario.json")) << scenario.dump();
        sandbox.setProfileText("[Ambidex]\nTwoEnabled=1\nFunc=M\nSource=A\n");
        sandbox.addEnvironment("AMBIDEX_HOST=x11:" + sandbox.file("scenario.json"));
        sandbox.addEnvironment("DISPLAY=" + x.name());
        AmbidexProcess server(sandbox, {"-h"});
        ASSERT_TRUE(xvfb::waitFor(
            [&] { return server.out().find("Nubstick") != std::string::npos; }, 60000))
            << server.out() << server.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 97 * round));
        x.stop();
        EXPECT_EQ(server.wait(20000), 0) << server.err();
        EXPECT_NE(sandbox.profileText().find("ScrollInv="), std::string::npos)
            << sandbox.profileText();
    }
}

}  // namespace

namespace {

// In a Wayland session the X display is XWayland, where the X11 desktop would only pretend:
// the server is refused it, says why, and "-q" still works.
TEST(X11BackendChoice, AWaylandSessionIsRefusedTheX11DesktopSayingWhy) {
    if (!xvfb::installed("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    xvfb::Server x;  // an X display that answers, as XWayland's would
    std::string why;
    ASSERT_TRUE(x.start(why)) << why;
    AmbidexSandbox sandbox;
    sandbox.addEnvironment("AMBIDEX_HOST=");
    sandbox.addEnvironment("DISPLAY=" + x.name());
    sandbox.addEnvironment("WAYLAND_DISPLAY=wayland-ambidex-test");
    AmbidexProcess server(sandbox, {"-h"});
    EXPECT_EQ(server.wait(60000), 1);
    const std::string said = server.err();
    EXPECT_NE(said.find("this is a Wayland session (WAYLAND_DISPLAY is set)"), std::string::npos)
        << said;
    EXPECT_NE(said.find("would scroll the wrong window, show a black lens and report moves"),
              std::string::npos)
        << said;
    AmbidexProcess quit(sandbox, {"-q"});
    EXPECT_EQ(quit.wait(60000), 0) << quit.err();
}

}  // namespace
