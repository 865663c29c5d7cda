// The server and the status on KDE's and GNOME's Wayland desktops: the start-up line names
// the family found, and what the desktop cannot do is said once at start and by the status.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/host/wayland_desktops/desktop_session.h"
#include "tests/support/ambidex_process.h"

namespace {

using testing_support::AmbidexProcess;
using testing_support::AmbidexSandbox;
using testing_support::runAmbidex;
using testing_support::runAmbidexctl;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Polls every 20 ms and looks once more after the last sleep, so a condition that comes true
// during that sleep still counts. The bound adds up the sleeps and not the time the condition
// itself takes: 30000 means 1500 sleeps.
bool waitFor(const std::function<bool()>& condition, int boundMs) {
    for (int waited = 0; waited < boundMs; waited += 20) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

class FamilyServerTest : public ::testing::Test {
  protected:
    // GTEST_SKIP returns from this helper alone, so a test must check IsSkipped() after calling it
    // or it would go on without a compositor.
    void startOn(wayland_session::Compositor which, const char* currentDesktop) {
        std::string why;
        if (!session.start(which, why))
            GTEST_SKIP() << "no private compositor: " << why;
        // The sandbox needs the session's variables before a program is run in it, or that program
        // would not be pointed at the private compositor.
        for (const std::string& e : session.environment())
            sandbox.addEnvironment(e);
        sandbox.addEnvironment(std::string("XDG_CURRENT_DESKTOP=") + currentDesktop);
        sandbox.addEnvironment("AMBIDEX_HOST=");
    }
    // Runs a server until its start-up line, then stops it; its standard error.
    std::string serverStart() {
        AmbidexProcess server(sandbox, {"-h"});
        // An EXPECT and not an ASSERT: if the line never comes, the steps below still stop the
        // server.
        EXPECT_TRUE(waitFor([&] { return has(server.err(), "real host:"); }, 30000))
            << server.err();
        // A second process in the same sandbox asks the server to quit; the wait below then checks
        // that it ended with status 0.
        EXPECT_EQ(runAmbidex(sandbox, {"-q"}, 30000).status, 0);
        EXPECT_EQ(server.wait(30000), 0) << server.err();
        return server.err();
    }
    // Declared before the sandbox, and so destroyed after it.
    wayland_session::Session session;
    AmbidexSandbox sandbox;
};

TEST_F(FamilyServerTest, OnGnomeTheLensAndTheMoverAreRefusedOnceAtStartAndByTheStatus) {
    startOn(wayland_session::Compositor::mutter, "GNOME");
    if (IsSkipped())
        return;
    const auto status = runAmbidexctl(sandbox, {"status"}, 30000);
    // The status names the socket's actual path, while the server's start-up line below names the
    // variable $WAYLAND_DISPLAY.
    EXPECT_TRUE(has(status.out, "desktop: Wayland (GNOME, mutter's remote desktop) on " +
                                    session.socketPath() + "\n"))
        << status.out;
    EXPECT_TRUE(has(status.out, "  not available: the lens is not available on GNOME"))
        << status.out;
    EXPECT_TRUE(has(status.out, "  not available: moving windows is not available on GNOME"))
        << status.out;
    const std::string err = serverStart();
    EXPECT_TRUE(has(err, "desktop Wayland (GNOME, mutter's remote desktop on $WAYLAND_DISPLAY)"))
        << err;
    // Counted and not just searched for, since a second copy of the notice would also be a
    // failure.
    EXPECT_EQ(count(err, "the lens is not available on GNOME"), 1u) << err;
    EXPECT_EQ(count(err, "moving windows is not available on GNOME"), 1u) << err;
}

TEST_F(FamilyServerTest, OnKdeTheInstalledDesktopFileGrantsTheServerEverything) {
    startOn(wayland_session::Compositor::kwin, "KDE");
    if (IsSkipped())
        return;
    const auto status = runAmbidexctl(sandbox, {"status"}, 30000);
    EXPECT_TRUE(has(status.out, "desktop: Wayland (KDE, KWin) on " + session.socketPath() + "\n"))
        << status.out;
    // The bare phrase is enough here: it catches a refusal of any feature, whatever its wording
    // around it.
    EXPECT_FALSE(has(status.out, "not available")) << status.out;
    const std::string err = serverStart();
    EXPECT_TRUE(has(err, "desktop Wayland (KDE, KWin on $WAYLAND_DISPLAY)")) << err;
    EXPECT_FALSE(has(err, "not available")) << err;
}

}  // namespace
