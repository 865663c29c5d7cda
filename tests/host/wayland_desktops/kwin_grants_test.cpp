// What KWin grants an executable, read from the desktop files as KWin reads them; and the
// package's own file grants the server what the KDE family uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/wayland/kwin/kwin_grants.h"
#include "tests/host/wayland_desktops/saved_environment.h"
#include "tests/support/temp_dir.h"

namespace {

using host::wayland::kwin::grantsFor;

// Each test works in a temporary data directory: SetUp makes applications/sub in it, points
// XDG_DATA_HOME there and XDG_DATA_DIRS at a path the fixture does not create, so desktop files
// installed on the machine stay out of the result. A test then puts files there with write, asks
// grantsFor about an executable's path, and checks the file chosen and the interfaces it grants.
class KWinGrantsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(data.file("applications/sub"));
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        setenv("XDG_DATA_DIRS", data.file("none").c_str(), 1);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(data.file("applications/" + name)) << text;
    }
    // Built with the fixture, before SetUp runs, so it sees both variables before they are
    // overwritten.
    SavedEnvironment saved{{"XDG_DATA_HOME", "XDG_DATA_DIRS"}};
    testing_support::TempDir data;
};

TEST_F(KWinGrantsTest, TheFileWhoseExecIsTheExecutableGrantsWhatItLists) {
    write(
        "other.desktop",
        "[Desktop Entry]\nExec=/usr/bin/other\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
    // The same program with an argument: this file must not be the one chosen.
    write("args.desktop",
          "[Desktop Entry]\nExec=/opt/ambidex -h\n"
          "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
    // It sits one directory down, so the search has to descend to find it.
    write("sub/ours.desktop",
          "[Desktop Entry]\nExec=/opt/ambidex\n"
          "X-KDE-Wayland-Interfaces=zkde_screencast_unstable_v1,"
          "org_kde_kwin_fake_input\n"
          "[Desktop Action other]\nX-KDE-DBUS-Restricted-Interfaces=x\n");
    const auto g = grantsFor("/opt/ambidex");
    EXPECT_EQ(g.desktopFile, data.file("applications/sub/ours.desktop"));
    EXPECT_TRUE(g.wayland("org_kde_kwin_fake_input"));
    EXPECT_TRUE(g.wayland("zkde_screencast_unstable_v1"));
    EXPECT_FALSE(g.dbus("x"));  // another group's key
    EXPECT_TRUE(grantsFor("/opt/nothing").desktopFile.empty());
}

TEST_F(KWinGrantsTest, ThePackagesFileGrantsTheServerFakeInputAndScreenshots) {
    std::ifstream in(std::string(AMBIDEX_SOURCE_DIR) + "/packaging/ambidex-server.desktop.in");
    std::stringstream text;
    text << in.rdbuf();
    std::string entry = text.str();
    ASSERT_FALSE(entry.empty());
    // The placeholder is 16 characters long, and its replacement does not contain it, so the loop
    // ends.
    for (std::size_t at; (at = entry.find("@AMBIDEX_BINDIR@")) != std::string::npos;)
        entry.replace(at, 16, "/opt/bin");
    write("ambidex-server.desktop", entry);
    const auto g = grantsFor("/opt/bin/ambidex");
    EXPECT_TRUE(g.wayland("org_kde_kwin_fake_input"));
    EXPECT_TRUE(g.dbus("org.kde.KWin.ScreenShot2"));
}

}  // namespace
