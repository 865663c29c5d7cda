// The virtual wheel service in the guest: run as its own user, who alone gets /dev/uinput
// from the packaged udev rule; a wheel per connection that an X client sees, nothing but
// wheel events served, only allowed users, the wheel gone with its connection.
#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <pwd.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "host/wheel/wheel_client.h"
#include "tests/guest/guest_system.h"
#include "tests/guest/virtual_device.h"
#include "tests/guest/xorg_server.h"

using host::wheel::WheelClient;
using host::wheel::WheelReply;
namespace fs = std::filesystem;

namespace {

// Trailing newlines go because sysfs ends its values with one, so results compare directly with
// plain strings. A file that cannot be opened reads as an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// The sysfs folders (inputN) of the service's wheels.
std::vector<std::string> wheels() {
    // The folder also lists eventN and mouseN entries. The "input" prefix keeps just the inputN
    // ones, so a wheel counts once however many handlers it has.
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator("/sys/class/input"))
        if (e.path().filename().string().rfind("input", 0) == 0 &&
            readText(e.path() / "name") == host::wheel::DEVICE_NAME)
            found.push_back(e.path());
    return found;
}

// Starts the real service binary for each test, under its own user and with a socket in a fresh
// folder, and stops it afterwards. The test process stays root, which it needs for the udev rule,
// the chown and the change of user in the child.
class WheelServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        serviceUid_ = guest::ensureUser("ambidex-wheel");
        ambidexGid_ = guest::ensureGroup("ambidex");
        // With uid 0 the permission checks in these tests would prove nothing, since root passes
        // them anyway.
        ASSERT_NE(serviceUid_, 0u);
        rule_ = std::make_unique<guest::UdevRule>(
            "70-ambidex-wheel.rules",
            readText(AMBIDEX_SOURCE_DIR "/packaging/70-ambidex-wheel.rules") + "\n");
        // The uinput node exists before the rule does, so a change event is needed to have udev
        // apply the rule to it. --settle waits for that, so the service does not start before it
        // has its access.
        std::system("udevadm trigger --action=change --settle /sys/class/misc/uinput");
        char folder[] = "/tmp/wheel-service.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        socket_ = folder_ + "/socket";
        const passwd* p = getpwuid(serviceUid_);
        ASSERT_NE(p, nullptr);
        const gid_t gid = p->pw_gid;
        // mkdtemp makes the folder for root alone. The service must own it to create its socket
        // there, and mode 0755 lets the other test users reach that socket.
        ASSERT_EQ(chown(folder, serviceUid_, gid), 0);
        chmod(folder, 0755);
        service_ = fork();
        if (service_ == 0) {
            // The order matters: groups and gid are dropped while the child is still root, because
            // after setresuid it could no longer change them. Any failure exits instead of running
            // the service with root's rights.
            if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
                setresuid(serviceUid_, serviceUid_, serviceUid_) != 0)
                _exit(126);
            execl(AMBIDEX_WHEEL_BINARY, "ambidex-wheel", "--socket", socket_.c_str(), nullptr);
            _exit(127);
        }
        // The socket's appearance is the sign that the service has started; without this wait a
        // client could connect too early.
        ASSERT_TRUE(guest::eventually([&] { return fs::exists(socket_); }));
    }
    void TearDown() override {
        // Positive only while a child is still to be reaped: it is -1 if SetUp stopped before the
        // fork or a test has already waited for the service.
        if (service_ > 0) {
            kill(service_, SIGTERM);
            waitpid(service_, nullptr, 0);
        }
        // The rule object is destroyed before the trigger, so that udev looks at the node again
        // after the rule's lifetime.
        rule_.reset();
        std::system("udevadm trigger --action=change --settle /sys/class/misc/uinput");
        if (!folder_.empty())
            fs::remove_all(folder_);
    }

    unsigned serviceUid_ = 0;
    unsigned ambidexGid_ = 0;
    std::unique_ptr<guest::UdevRule> rule_;
    std::string folder_, socket_;
    pid_t service_ = -1;
};

TEST_F(WheelServiceTest, AnXClientIsScrolledThroughAWheelThatHasNothingElse) {
    // The rule gives /dev/uinput to the service's user alone.
    struct stat st {};
    ASSERT_EQ(stat("/dev/uinput", &st), 0);
    EXPECT_EQ(st.st_uid, serviceUid_);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const unsigned other = guest::ensureUser("guestuser");
    // Membership in the ambidex group is for asking the service and must not open the device
    // itself. The child returns 0 only when open fails with EACCES, so a missing node does not
    // pass as a refusal.
    EXPECT_EQ(
        guest::runAs(other, {ambidexGid_},
                     [] { return open("/dev/uinput", O_WRONLY) < 0 && errno == EACCES ? 0 : 1; }),
        0);

    guest::XorgServer x;
    ASSERT_TRUE(x.ok()) << x.log();
    WheelClient client(socket_);
    std::string error;
    // The first post brings the wheel into being. X has to list it before the scrolling below, or
    // the early steps would be lost to the window.
    ASSERT_EQ(host::wheel::postSteps(client, true, 1, error), WheelReply::Done) << error;
    ASSERT_TRUE(x.waitForDevice(host::wheel::DEVICE_NAME)) << x.log();
    ASSERT_EQ(wheels().size(), 1u);
    const std::string sys = wheels().front();
    // sysfs prints these bitmaps in hex, one bit per event code. For the axes below, bits 6, 8, 11
    // and 12 give 0x40 + 0x100 + 0x800 + 0x1000 = 0x1940, so one axis more or less changes the
    // text.
    EXPECT_EQ(readText(sys + "/capabilities/key"), "0");
    EXPECT_EQ(readText(sys + "/capabilities/abs"), "0");
    // REL_HWHEEL 6, REL_WHEEL 8, REL_WHEEL_HI_RES 11, REL_HWHEEL_HI_RES 12.
    EXPECT_EQ(readText(sys + "/capabilities/rel"), "1940");

    guest::WheelWindow window(x.display());
    // X delivers wheel motion as button presses: 4 is up, 5 down, 6 left and 7 right. A positive
    // step therefore means up on the vertical axis and right on the horizontal one.
    struct Case {
        bool vertical;
        int steps;
        int button;
    } cases[] = {{true, 1, 4}, {true, -1, 5}, {false, -1, 6}, {false, 1, 7}};
    for (const Case& c : cases) {
        ASSERT_EQ(host::wheel::postSteps(client, c.vertical, c.steps, error), WheelReply::Done);
        EXPECT_EQ(window.nextWheelButton(), c.button) << c.vertical << " " << c.steps;
    }
    // Half detents add up to one.
    EXPECT_EQ(client.post(EV_REL, REL_WHEEL_HI_RES, 60, error), WheelReply::Done);
    // A full detent is 120 high-resolution units, so 60 + 60 makes a single press of button 4.
    EXPECT_EQ(client.post(EV_REL, REL_WHEEL_HI_RES, 60, error), WheelReply::Done);
    EXPECT_EQ(window.nextWheelButton(), 4);
}

TEST_F(WheelServiceTest, OnlyWheelEventsAreServedAndAtABoundedRate) {
    WheelClient client(socket_);
    std::string error;
    ASSERT_EQ(host::wheel::postSteps(client, true, 1, error), WheelReply::Done) << error;
    // Both values lie just beyond ten detents: 11 whole ones, and 1201 units where 10 * 120 =
    // 1200. The negative one shows that the size counts, not the sign. Unlike a wrong kind of
    // event, an excessive value leaves the connection open.
    EXPECT_EQ(client.post(EV_REL, REL_WHEEL, 11, error), WheelReply::TooLarge);
    EXPECT_EQ(client.post(EV_REL, REL_HWHEEL_HI_RES, -1201, error), WheelReply::TooLarge);
    EXPECT_TRUE(client.connected());

    // 400 requests at once, sent before any answer is read: past the burst they are dropped.
    int raw = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A plain socket is used because WheelClient::post hands back a reply per call and so cannot
    // pile up requests.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A value of 0 scrolls nothing, which leaves the request rate as the thing under test.
    std::vector<host::wheel::WheelRequest> burst(400, {EV_REL, REL_WHEEL, 0});
    const std::size_t bytes = burst.size() * sizeof burst[0];
    ASSERT_EQ(send(raw, burst.data(), bytes, 0), static_cast<ssize_t>(bytes));
    std::string answers;
    // Answers are single bytes and may arrive in pieces, so they are gathered until 1 + 400 = 401
    // are there. MSG_DONTWAIT keeps recv from blocking, which leaves the time limit to
    // eventually().
    guest::eventually([&] {
        char buffer[512];
        ssize_t n = recv(raw, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            answers.append(buffer, n);
        return answers.size() >= 1 + burst.size();
    });
    close(raw);
    ASSERT_EQ(answers.size(), 1 + burst.size());  // the greeting, then one answer each
    EXPECT_EQ(answers[0], char(WheelReply::Done));
    // Counting starts after the greeting. The result must lie between 1 and 399: some requests
    // dropped, but not the whole burst.
    const auto tooFast = std::count(answers.begin() + 1, answers.end(), char(WheelReply::TooFast));
    EXPECT_GT(tooFast, 0) << "400 requests at once were all served";
    EXPECT_LT(tooFast, 400);

    struct Case {
        unsigned type, code;
    } refused[] = {{EV_KEY, KEY_A}, {EV_REL, REL_X}, {EV_KEY, BTN_LEFT}, {EV_ABS, ABS_X}};
    for (const Case& c : refused) {
        EXPECT_EQ(client.post(c.type, c.code, 1, error), WheelReply::NotAWheelEvent)
            << c.type << "/" << c.code;
        // The asker lost its wheel; the next request is a connection of its own.
        EXPECT_FALSE(client.connected());
        // A device disappears some time after its connection closes, so the count is polled rather
        // than read once.
        ASSERT_TRUE(guest::eventually([] { return wheels().size() <= 1; }));
    }
}

TEST_F(WheelServiceTest, AUserNeitherAtASeatNorInTheGroupIsRefused) {
    const unsigned user = guest::ensureUser("guestuser");
    const passwd* p = getpwuid(user);
    ASSERT_NE(p, nullptr);
    const gid_t own = p->pw_gid;
    // The same user asks twice and only the group list differs, so the second run shows that the
    // first was refused for the missing membership and nothing else.
    for (bool member : {false, true}) {
        std::string err;
        int rc = guest::runAs(
            user, member ? std::vector<unsigned>{own, ambidexGid_} : std::vector<unsigned>{own},
            [&] {
                // The client is made inside the callback so that it connects as the other user,
                // not as root. The reply travels back as the callback's return value and the error
                // text through stderr.
                WheelClient client(socket_);
                std::string error;
                WheelReply r = host::wheel::postSteps(client, true, 1, error);
                std::fprintf(stderr, "%s\n", error.c_str());
                return static_cast<int>(r);
            },
            &err);
        if (member) {
            EXPECT_EQ(rc, static_cast<int>(WheelReply::Done)) << err;
        } else {
            EXPECT_EQ(rc, static_cast<int>(WheelReply::NoDevice)) << err;
            EXPECT_NE(err.find("neither at a local seat nor in the group ambidex"),
                      std::string::npos)
                << err;
        }
    }
}

TEST_F(WheelServiceTest, EachConnectionHasItsWheelUntilItEnds) {
    std::string error;
    // Held by pointer so that this connection can end in mid-test while the second one lives on.
    auto first = std::make_unique<WheelClient>(socket_);
    WheelClient second(socket_);
    ASSERT_EQ(host::wheel::postSteps(*first, true, 1, error), WheelReply::Done) << error;
    ASSERT_EQ(host::wheel::postSteps(second, false, 1, error), WheelReply::Done) << error;
    EXPECT_EQ(wheels().size(), 2u);
    first.reset();  // the server ended: its connection closes
    EXPECT_TRUE(guest::eventually([] { return wheels().size() == 1; }, std::chrono::seconds(2)));
    // The service ending takes the rest with it.
    kill(service_, SIGTERM);
    waitpid(service_, nullptr, 0);
    // Tells TearDown that the child is already reaped; otherwise it would signal a pid that may
    // belong to another process by then.
    service_ = -1;
    EXPECT_TRUE(guest::eventually([] { return wheels().empty(); }, std::chrono::seconds(2)));
    // The second client outlives the service, and its next post must report the loss as a reply
    // with an error text.
    EXPECT_EQ(host::wheel::postSteps(second, true, 1, error), WheelReply::NoDevice);
    EXPECT_NE(error.find("wheel service"), std::string::npos) << error;
}

}  // namespace
