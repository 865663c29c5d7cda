// The window tree the X11 desktop reads at its start: windows that vanish between the root's
// list and the questions about them are left out, the start waits for the same few answers
// whatever the number of windows, and a lookup asks only about the windows in front of what it
// finds, in a few batches, each window as it is when asked.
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

    // A desktop's connection with its tree read, and the round trips and requests the start
    // made.
    struct Started {
        Connection connection;
        std::unique_ptr<WindowTree> tree;
        long roundTrips = 0;
        unsigned requests = 0;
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
        const unsigned from = xcb_no_operation(x).sequence;
        s->tree->start();
        s->requests = xcb_no_operation(x).sequence - from - 1;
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
    EXPECT_LE(many->roundTrips, 1);            // the root's size and children
    EXPECT_EQ(many->requests, few->requests);  // the windows are asked about when needed
    XLock lock(many->connection);
    EXPECT_EQ(many->tree->clients().size(), 400u);
}

// The requests sent on the connection since `from` (its sequence number, read by a request of
// its own that asks nothing).
unsigned requestsSince(Connection& c, unsigned from) {
    xcb_connection_t* x = XGetXCBConnection(c.display());
    const unsigned now = xcb_no_operation(x).sequence;
    return now - from - 1;
}

TEST_F(X11WindowTreeStart, LookupsAskOnlyAsFarAsTheyFind) {
    Display* d = server.display();
    const Window back = xvfb::makeWindow(d, 1100, 900, 60, 60, 0x996633);
    mapWindows(399);
    const Window front = xvfb::makeWindow(d, 1100, 10, 60, 60, 0x669933);
    XSync(d, False);
    auto s = startTree();
    WindowTree& tree = *s->tree;
    XLock lock(s->connection);
    tree.managerPresent();  // none: the root's property, read once
    xcb_connection_t* x = XGetXCBConnection(s->connection.display());
    unsigned from = xcb_no_operation(x).sequence;
    round_trips::watch(x);
    // One batch, not 401 windows, then the client's own two questions (WM_STATE, its
    // children).
    EXPECT_EQ(tree.clientAt(1120, 30), front);
    EXPECT_LE(round_trips::count(), 3);
    EXPECT_LT(requestsSince(s->connection, from), 100u);
    // Behind them all: a few growing batches.
    round_trips::watch(x);
    EXPECT_EQ(tree.clientAt(1120, 920), back);
    EXPECT_LE(round_trips::count(), 5);
    // Everything read now: a lookup asks nothing.
    round_trips::watch(x);
    from = xcb_no_operation(x).sequence;
    EXPECT_EQ(tree.clientAt(1120, 920), back);
    EXPECT_EQ(round_trips::count(), 0);
    EXPECT_EQ(requestsSince(s->connection, from), 0u);
    round_trips::unwatch(x);
}

TEST_F(X11WindowTreeStart, WindowsChangedBeforeTheyAreAskedAboutAreFoundAsTheyAre) {
    Display* d = server.display();
    for (bool eventsFirst : {true, false}) {
        SCOPED_TRACE(eventsFirst ? "their events handled before the lookup"
                                 : "their events still queued at the lookup");
        const std::vector<Window> w = mapWindows(3);
        auto s = startTree();
        WindowTree& tree = *s->tree;
        Display* ours = s->connection.display();
        // Moved and unmapped by another client after the start, before any lookup asked.
        XMoveWindow(d, w[0], 500, 500);
        XUnmapWindow(d, w[1]);
        XSync(d, False);
        XLock lock(s->connection);
        auto handleQueued = [&] {
            XSync(ours, False);
            while (XPending(ours)) {
                XEvent e;
                XNextEvent(ours, &e);
                tree.handle(e);
            }
        };
        if (eventsFirst)
            handleQueued();
        EXPECT_EQ(tree.clientAt(520, 520), w[0]);
        EXPECT_EQ(tree.clientAt(10 + 45, 40), 0u);   // where w[0] was
        EXPECT_EQ(tree.clientAt(110 + 45, 40), 0u);  // w[1], unmapped
        EXPECT_EQ(tree.clientAt(210 + 45, 40), w[2]);
        handleQueued();
        EXPECT_EQ(tree.clients(), (std::vector<::Window>{w[2], w[0]}));
        EXPECT_EQ(tree.clientAt(520, 520), w[0]);
        for (Window v : w)
            XDestroyWindow(d, v);
        XSync(d, False);
    }
}

}  // namespace
