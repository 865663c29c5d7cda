// The whole product with nothing simulated: the installed package's server, run by an
// ordinary user on Xorg with libinput, an xterm, and a uinput mouse as the second device.
// It scrolls the xterm (its pixels change), shows the lens and moves it with the device,
// moves the xterm (read back from X), and answers ambidexctl; on sway it scrolls a foot
// terminal and answers ambidexctl. The package comes from
// AMBIDEX_GUEST_DEB (scripts/test-vm.sh builds it).
// gtest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/wheel/wheel_protocol.h"
#include "tests/guest/guest_system.h"
#include "tests/guest/virtual_device.h"
#include "tests/guest/xorg_server.h"

using guest::DeviceDescription;
using guest::VirtualDevice;
namespace fs = std::filesystem;

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
};

Geometry geometryOf(Display* d, Window w) {
    Geometry g;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a))
        return g;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    g.mapped = a.map_state == IsViewable;
    return g;
}

// The root's mapped children: the xterm (managed by nobody, so a child of the root) and our
// override-redirect windows.
std::vector<Window> topLevels(Display* d, bool overrideRedirect) {
    std::vector<Window> out;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            bool(a.override_redirect) == overrideRedirect)
            out.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return out;
}

std::string pixels(Display* d, const Geometry& g) {
    XImage* image =
        XGetImage(d, DefaultRootWindow(d), g.x, g.y, g.width, g.height, AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::string bytes(image->data, image->bytes_per_line * image->height);
    XDestroyImage(image);
    return bytes;
}

class GuestProduct : public ::testing::Test {
  protected:
    static inline bool installed = false;
    void SetUp() override {
        const char* deb = std::getenv("AMBIDEX_GUEST_DEB");
        ASSERT_TRUE(deb && fs::exists(deb)) << "AMBIDEX_GUEST_DEB names no package";
        // Once per guest.
        if (!installed) {
            auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(std::system(("/bin/bash " AMBIDEX_SOURCE_DIR "/tests/vm/install-package.sh " +
                                   std::string(deb) + " >/tmp/dpkg.log 2>&1")
                                      .c_str()),
                      0)
                << readText("/tmp/dpkg.log");
            std::printf(
                "the package installed in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            installed = true;
        }
        uid_ = guest::ensureUser("desk");
        ASSERT_NE(uid_, 0u);
        // No logind here to give the seat's user its devices: the other documented way.
        ASSERT_EQ(std::system("usermod -a -G input desk"), 0);
        const passwd* p = getpwuid(uid_);
        home_ = "/tmp/desk-home";
        runtime_ = "/tmp/desk-runtime";
        for (const std::string& dir : {home_, runtime_}) {
            fs::create_directories(dir);
            ASSERT_EQ(chown(dir.c_str(), uid_, p->pw_gid), 0);
            chmod(dir.c_str(), 0700);
        }
    }
    void TearDown() override {
        for (pid_t pid : pids_)
            kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    }

    std::vector<std::string> env(const std::string& display) const {
        return {"PATH=/usr/bin:/bin",
                "HOME=" + home_,
                "XDG_RUNTIME_DIR=" + runtime_,
                "DISPLAY=" + display,
                "AMBIDEX_HOST=real",
                "LANG=C.UTF-8",
                "AMBIDEX_WHEEL_SOCKET=" + wheelSocket};
    }
    pid_t start(const std::vector<std::string>& argv, const std::string& display,
                const std::string& log) {
        pid_t pid = guest::spawnAs(uid_, argv, env(display), log);
        pids_.push_back(pid);
        return pid;
    }
    // ambidexctl as the user; its exit status and output.
    int ctl(const std::string& display, const std::vector<std::string>& args, std::string& out) {
        const std::string log = "/tmp/ambidexctl.log";
        fs::remove(log);
        std::vector<std::string> argv{"/usr/bin/ambidexctl"};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = guest::spawnAs(uid_, argv, env(display), log);
        int status = 0;
        waitpid(pid, &status, 0);
        out = readText(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void writeProfile(const std::string& text) {
        const std::string folder = home_ + "/.config/ambidex";
        fs::create_directories(folder);
        std::ofstream(folder + "/profile.ini") << text;
        const passwd* p = getpwuid(uid_);
        for (const std::string& f : {home_ + "/.config", folder, folder + "/profile.ini"})
            ASSERT_EQ(chown(f.c_str(), uid_, p->pw_gid), 0);
    }

    unsigned uid_ = 0;
    // An xterm full of numbered lines, drawn, with the desktop's pointer over its middle.
    Window startXterm(guest::XorgServer& x, Geometry& placed) {
        Display* d = x.display();
        start({"xterm", "-geometry", "80x24+40+40", "-sl", "5000", "-e", "sh", "-c",
               "seq 1 3000; exec sleep 600"},
              x.name(), "/tmp/xterm.log");
        Window xterm = 0;
        guest::eventually([&] {
            auto windows = topLevels(d, false);
            xterm = windows.empty() ? 0 : windows.front();
            return xterm != 0;
        });
        if (!xterm)
            return 0;
        // Its text drawn: the picture holds still.
        std::string last;
        guest::eventually([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::string now = pixels(d, geometryOf(d, xterm));
            bool still = now == last;
            last = now;
            return still;
        });
        placed = geometryOf(d, xterm);
        XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, placed.x + placed.width / 2,
                     placed.y + placed.height / 2);
        XSync(d, False);
        return xterm;
    }
    // ambidex -h as the user, once it has taken the second device.
    pid_t startServer(guest::XorgServer& x) {
        pid_t server = start({"/usr/bin/ambidex", "-h"}, x.name(), serverLog);
        bool up = guest::eventually([&] {
            return readText(serverLog).find("the second device is name:Guest Product Mouse") !=
                   std::string::npos;
        });
        return up ? server : -1;
    }

    const std::string serverLog = "/tmp/ambidex-server.log";
    const std::string wheelSocket = "/tmp/product-wheel/socket";
    std::string home_, runtime_;
    std::vector<pid_t> pids_;
};

// Motion in small reports, paced as a hand moves, with a button held if asked.
void gesture(VirtualDevice& mouse, int dx, int dy, int steps, unsigned button = 0) {
    if (button)
        mouse.write(EV_KEY, button, 1), mouse.report();
    for (int i = 0; i < steps; ++i) {
        mouse.move(dx, dy);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (button)
        mouse.write(EV_KEY, button, 0), mouse.report();
}

// The hand moves up until want() holds: the server takes up a device's motion only once its
// function runs, a moment after it has opened the device.
bool scrollsUp(VirtualDevice& mouse, const std::function<bool()>& want) {
    return guest::eventually(
        [&] {
            gesture(mouse, 0, -6, 20);
            return guest::eventually(want, std::chrono::milliseconds(500));
        },
        std::chrono::seconds(30));
}

TEST_F(GuestProduct, TheInstalledServerScrollsMagnifiesAndMovesWithARealSecondMouse) {
    guest::XorgServer x;
    ASSERT_TRUE(x.ok()) << x.log();
    Display* d = x.display();
    VirtualDevice mouse({"Guest Product Mouse", {REL_X, REL_Y, REL_WHEEL}});
    ASSERT_TRUE(mouse.ok());
    writeProfile(
        "[Ambidex]\nTwoEnabled=1\nSource=N\nFunc=S\nUseVLScroll=1\n"
        "[AmbidexHost]\nSecondDevice=name:Guest Product Mouse\n");

    Geometry placed;
    const Window xterm = startXterm(x, placed);
    ASSERT_NE(xterm, 0u) << readText("/tmp/xterm.log");
    const pid_t server = startServer(x);
    ASSERT_GT(server, 0) << readText(serverLog);
    std::string out;
    EXPECT_EQ(ctl(x.name(), {"status"}, out), 0) << out;
    EXPECT_NE(out.find("ambidex is running"), std::string::npos) << out;

    // Scroll: the xterm's text moves. Up first: it starts at the bottom of its history.
    const std::string before = pixels(d, placed);
    EXPECT_TRUE(scrollsUp(mouse, [&] { return pixels(d, placed) != before; }))
        << "the xterm did not scroll\n"
        << readText(serverLog);
    // The device is the server's: the desktop's pointer did not move with it.
    int px, py;
    x.pointer(px, py);
    EXPECT_EQ(px, placed.x + placed.width / 2);
    EXPECT_EQ(py, placed.y + placed.height / 2);

    // The magnifier: a lens of ours appears and follows the device.
    ASSERT_EQ(ctl(x.name(), {"set", "Func=M"}, out), 0) << out;
    Window lens = 0;
    ASSERT_TRUE(guest::eventually([&] {
        auto ours = topLevels(d, true);
        lens = ours.empty() ? 0 : ours.front();
        return lens != 0;
    })) << "no lens\n"
        << readText(serverLog);
    // It opens where the pointer is; the device then moves it.
    gesture(mouse, -4, 0, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Geometry lensAt = geometryOf(d, lens);
    gesture(mouse, 8, 4, 20);
    Geometry now;
    EXPECT_TRUE(guest::eventually([&] {
        now = geometryOf(d, lens);
        return now.x > lensAt.x;
    })) << "the lens did not follow: at "
        << lensAt.x << "," << lensAt.y << ", then " << now.x << "," << now.y;
    std::printf("lens at %d,%d, after the move %d,%d\n", lensAt.x, lensAt.y, now.x, now.y);

    // The mover: button 1 held picks the window under the pointer up and moves it.
    ASSERT_EQ(ctl(x.name(), {"set", "Func=V"}, out), 0) << out;
    ASSERT_TRUE(guest::eventually([&] { return topLevels(d, true).empty(); })) << "the lens stayed";
    // The new function starts with the server's next cycle: a pick-up before that is lost,
    // so the hand tries again, as a user would.
    Geometry moved;
    EXPECT_TRUE(guest::eventually(
        [&] {
            gesture(mouse, 6, 3, 30, BTN_LEFT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            moved = geometryOf(d, xterm);
            return moved.x > placed.x + 50 && moved.y > placed.y + 20;
        },
        std::chrono::seconds(6)))
        << "the xterm was not moved: at " << moved.x << "," << moved.y << "\n"
        << readText(serverLog);

    EXPECT_EQ(ctl(x.name(), {"stop"}, out), 0) << out;
    int status = 0;
    EXPECT_TRUE(guest::eventually([&] { return waitpid(server, &status, WNOHANG) == server; }));
    EXPECT_EQ(ctl(x.name(), {"status"}, out), 3) << out;
}

// With ScrollOutput=uinput the server scrolls through the installed virtual wheel service,
// run as its own user: the wheel is the desktop's device while the server runs and goes
// when it stops.
TEST_F(GuestProduct, WithScrollOutputUinputTheServerScrollsThroughTheVirtualWheel) {
    ASSERT_EQ(std::system("usermod -a -G ambidex desk"), 0);
    const passwd* service = getpwnam("ambidex-wheel");
    ASSERT_NE(service, nullptr) << "the package made no user for the service";
    const unsigned serviceUid = service->pw_uid;
    struct stat st {};
    ASSERT_EQ(stat("/dev/uinput", &st), 0);
    EXPECT_EQ(st.st_uid, serviceUid)
        << "the package's rule did not give /dev/uinput to the service";
    fs::create_directories(fs::path(wheelSocket).parent_path());
    ASSERT_EQ(chown(fs::path(wheelSocket).parent_path().c_str(), serviceUid, service->pw_gid), 0);
    pids_.push_back(guest::spawnAs(serviceUid,
                                   {"/usr/libexec/ambidex/ambidex-wheel", "--socket", wheelSocket},
                                   {}, "/tmp/product-wheel.log"));
    ASSERT_TRUE(guest::eventually([&] { return fs::exists(wheelSocket); }))
        << readText("/tmp/product-wheel.log");

    guest::XorgServer x;
    ASSERT_TRUE(x.ok()) << x.log();
    VirtualDevice mouse({"Guest Product Mouse", {REL_X, REL_Y, REL_WHEEL}});
    ASSERT_TRUE(mouse.ok());
    writeProfile(
        "[Ambidex]\nTwoEnabled=1\nSource=N\nFunc=S\nUseVLScroll=1\n"
        "[AmbidexHost]\nSecondDevice=name:Guest Product Mouse\nScrollOutput=uinput\n");
    Geometry placed;
    ASSERT_NE(startXterm(x, placed), 0u) << readText("/tmp/xterm.log");
    const pid_t server = startServer(x);
    ASSERT_GT(server, 0) << readText(serverLog);

    // The first step makes the wheel; the desktop takes it up a moment later, and the steps
    // after that scroll.
    const std::string before = pixels(x.display(), placed);
    EXPECT_TRUE(scrollsUp(mouse,
                          [&] {
                              return x.waitForDevice(host::wheel::DEVICE_NAME,
                                                     std::chrono::seconds(0)) &&
                                     pixels(x.display(), placed) != before;
                          }))
        << "no scroll through a virtual wheel\n"
        << readText("/tmp/product-wheel.log") << readText(serverLog);

    std::string out;
    EXPECT_EQ(ctl(x.name(), {"stop"}, out), 0) << out;
    int status = 0;
    EXPECT_TRUE(guest::eventually([&] { return waitpid(server, &status, WNOHANG) == server; }));
    EXPECT_TRUE(guest::eventually([&] {
        return !x.waitForDevice(host::wheel::DEVICE_NAME, std::chrono::milliseconds(0));
    })) << "the wheel outlived the server";
}

// The same server on sway (headless output, libinput for devices, the seat from seatd, an
// unprivileged user as sway demands) with a foot terminal: the second mouse scrolls it (its
// picture, read with grim, changes) and ambidexctl answers.
TEST_F(GuestProduct, OnSwayTheServerScrollsAFootTerminalAndAnswers) {
    pids_.push_back(
        guest::spawnAs(0, {"seatd", "-g", "desk"}, {"PATH=/usr/bin:/bin"}, "/tmp/seatd.log"));
    ASSERT_TRUE(guest::eventually([] { return fs::exists("/run/seatd.sock"); }))
        << readText("/tmp/seatd.log");
    const std::string config = runtime_ + "/sway.conf";
    std::ofstream(config) << "output HEADLESS-1 resolution 1024x768\n"
                             "exec foot -e sh -c 'seq 1 3000; exec sleep 600'\n";
    const passwd* p = getpwuid(uid_);
    ASSERT_EQ(chown(config.c_str(), uid_, p->pw_gid), 0);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home_,
                                    "XDG_RUNTIME_DIR=" + runtime_, "LANG=C.UTF-8"};
    std::vector<std::string> swayEnv = env;
    for (const char* v :
         {"WLR_BACKENDS=headless,libinput", "WLR_LIBINPUT_NO_DEVICES=1", "LIBSEAT_BACKEND=seatd"})
        swayEnv.push_back(v);
    pids_.push_back(guest::spawnAs(uid_, {"sway", "-c", config}, swayEnv, "/tmp/sway.log"));
    std::string display, ipc;
    ASSERT_TRUE(guest::eventually([&] {
        for (const auto& e : fs::directory_iterator(runtime_)) {
            const std::string name = e.path().filename();
            if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos)
                display = name;
            if (name.rfind("sway-ipc.", 0) == 0)
                ipc = e.path();
        }
        return !display.empty() && !ipc.empty();
    })) << readText("/tmp/sway.log");
    env.push_back("WAYLAND_DISPLAY=" + display);
    env.push_back("SWAYSOCK=" + ipc);
    auto shot = [&] {
        fs::remove("/tmp/sway-shot.png");
        pid_t grim = guest::spawnAs(uid_, {"grim", "/tmp/sway-shot.png"}, env, "/tmp/grim.log");
        waitpid(grim, nullptr, 0);
        return readText("/tmp/sway-shot.png");
    };
    // foot has drawn its text: two pictures alike.
    std::string last;
    ASSERT_TRUE(guest::eventually(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::string now = shot();
            bool still = !now.empty() && now == last;
            last = now;
            return still;
        },
        std::chrono::seconds(20)))
        << readText("/tmp/grim.log") << readText("/tmp/sway.log");

    VirtualDevice mouse({"Guest Product Mouse", {REL_X, REL_Y, REL_WHEEL}});
    ASSERT_TRUE(mouse.ok());
    writeProfile(
        "[Ambidex]\nTwoEnabled=1\nSource=N\nFunc=S\nUseVLScroll=1\n"
        "[AmbidexHost]\nSecondDevice=name:Guest Product Mouse\n");
    std::vector<std::string> serverEnv = env;
    serverEnv.push_back("AMBIDEX_HOST=real");
    pid_t server = guest::spawnAs(uid_, {"/usr/bin/ambidex", "-h"}, serverEnv, serverLog);
    pids_.push_back(server);
    ASSERT_TRUE(guest::eventually([&] {
        return readText(serverLog).find("the second device is name:Guest Product Mouse") !=
               std::string::npos;
    })) << readText(serverLog);

    const std::string before = last;
    EXPECT_TRUE(scrollsUp(mouse, [&] { return shot() != before; })) << "foot did not scroll\n"
                                                                    << readText(serverLog);

    auto ctlOnSway = [&](const std::string& command, std::string& out) {
        const std::string log = "/tmp/ambidexctl.log";
        fs::remove(log);
        pid_t pid = guest::spawnAs(uid_, {"/usr/bin/ambidexctl", command}, serverEnv, log);
        int status = 0;
        waitpid(pid, &status, 0);
        out = readText(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    EXPECT_EQ(ctlOnSway("status", out), 0) << out;
    EXPECT_NE(out.find("desktop: Wayland"), std::string::npos) << out;
    EXPECT_EQ(ctlOnSway("stop", out), 0) << out;
    int status = 0;
    EXPECT_TRUE(guest::eventually([&] { return waitpid(server, &status, WNOHANG) == server; }));
    EXPECT_EQ(ctlOnSway("status", out), 3) << out;
}

}  // namespace
