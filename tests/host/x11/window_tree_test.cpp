// The window tree the X11 desktop reads at its start: windows that vanish between the root's
// list and the questions about them are left out, and the start waits for the same few
// answers whatever the number of windows.
#include <gtest/gtest.h>

#include <X11/Xlib-xcb.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/x11/connection.h"
#include "host/x11/window_tree.h"
#include "tests/host/x11/round_trips.h"
#include "tests/host/x11/xvfb.h"

namespace {

using host::x11::Connection;
using host::x11::WindowTree;
using host::x11::XLock;

class X11WindowTreeStart : public ::testing::Test {
  public:
    void SetUp() override {
        if (!xvfb::installed("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        std::string why;
        ASSERT_TRUE(server.start(why)) << why;
    }

    // Top-level windows in rows of ten, 90 x 60 each and apart, mapped in order (the last in
    // front).
    std::vector<Window> mapWindows(int count, int first = 0) {
        std::vector<Window> made;
        for (int i = first; i < first + count; ++i)
            made.push_back(xvfb::makeWindow(server.display(), 10 + (i % 10) * 100,
                                            10 + (i / 10 % 12) * 62, 90, 60, 0x336699));
        XSync(server.display(), False);
        return made;
    }

    // A desktop's connection with its tree read, and the round trips the start made.
    struct Started {
        Connection connection;
        std::unique_ptr<WindowTree> tree;
        long roundTrips = 0;
    };
    std::unique_ptr<Started> startTree(std::function<void()> onListed = {}) {
        auto s = std::make_unique<Started>();
        std::string error;
        EXPECT_TRUE(s->connection.open(server.name(), error)) << error;
        s->tree = std::make_unique<WindowTree>(s->connection);
        s->tree->onListed(std::move(onListed));
        xcb_connection_t* x = XGetXCBConnection(s->connection.display());
        XLock lock(s->connection);
        round_trips::watch(x);
        s->tree->start();
        s->roundTrips = round_trips::count();
        round_trips::unwatch(x);
        return s;
    }

    xvfb::Server server;
};

TEST_F(X11WindowTreeStart, WindowsGoneBeforeTheyAreAskedAboutAreLeftOut) {
    const std::vector<Window> w = mapWindows(6);
    const Window unmapped = XCreateSimpleWindow(
        server.display(), DefaultRootWindow(server.display()), 300, 400, 50, 50, 0, 0, 0);
    XSync(server.display(), False);
    // Destroyed by another client once the desktop has the root's list, before it asks.
    auto s = startTree([&] {
        XDestroyWindow(server.display(), w[1]);
        XDestroyWindow(server.display(), w[4]);
        XDestroyWindow(server.display(), unmapped);
        XSync(server.display(), False);
    });
    WindowTree& tree = *s->tree;
    XLock lock(s->connection);
    const std::vector<::Window> front{w[5], w[3], w[2], w[0]};
    EXPECT_EQ(tree.clients(), front);
    // At each window's middle: the window, or nothing where a vanished one was.
    const ::Window hits[] = {w[0], 0, w[2], w[3], 0, w[5]};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tree.clientAt(10 + i * 100 + 45, 10 + 30), hits[i]) << "window " << i;
    const auto rect = tree.frameRect(w[2]);
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->x, 210);
    EXPECT_EQ(rect->y, 10);
    EXPECT_EQ(rect->cx, 90u);
    EXPECT_EQ(rect->cy, 60u);
    // Their DestroyNotify, still queued, finds them gone already.
    Display* d = s->connection.display();
    XSync(d, False);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        tree.handle(e);
    }
    EXPECT_EQ(tree.clients(), front);
}

TEST_F(X11WindowTreeStart, RoundTripsDoNotGrowWithTheWindows) {
    mapWindows(10);
    const auto few = startTree();
    mapWindows(390, 10);
    const auto many = startTree();
    EXPECT_EQ(many->roundTrips, few->roundTrips);
    EXPECT_LE(many->roundTrips, 2);  // the root's size and children, then all the windows
    XLock lock(many->connection);
    EXPECT_EQ(many->tree->clients().size(), 400u);
}

}  // namespace
