// The ambidex binary as a user runs it: one server per desktop, found and stopped by later
// invocations, a reset that survives the stopping server, and the desktop's mouse object.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "host/instance/post_socket.h"
#include "host/win/window_internal.h"
#include "tests/host/x11/xvfb.h"
#include "tests/support/ambidex_process.h"
#include "tests/support/sanitizer.h"

using testing_support::AmbidexProcess;
using testing_support::AmbidexSandbox;
using testing_support::runAmbidex;

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::msSince;

// The keys of one profile section.
std::map<std::string, std::string> section(const std::string& text, const std::string& name) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inside = line == "[" + name + "]";
            continue;
        }
        std::size_t eq = line.find('=');
        if (inside && eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

const std::map<std::string, std::string> kDefaults = {
    {"TwoEnabled", "0"},
    {"Source", "N"},
    {"Func", "N"},
    {"ScrollSens", "100"},
    {"PageSens", "5"},
    {"ScrollInv", "0"},
    {"MagAbove", "0"},
    {"MoveRaise", "1"},
    {"PtsOn", "0"},
    {"PtsDrag", "0"},
    {"PtsPR", "0"},
    {"PtsLeft", "L"},
    {"Speed", "0"},
    {"Touch", "0"},
    {"Pace", "7"},
    {"UseVLScroll", "0"},
    {"NS_VALUE6", "19 2F 4F 72 9E"},
    {"NS_SNSTVTY", "80 90 A0 B0 C0 CF DF EF FF"},
    {"NS_THR", "0B 0B 0A 0A 09 08 08 07 07"},
    {"NS_UTHR", "0B 0B 0A 0A 09 08 08 07 07"},
    {"NS_MINDRAG", "20 1A 13 0E 0A 08 07 06 05"},
    {"NS_ZTC", "20 26 2C 32 38 40 46 4C 52"},
    {"NS_JKCUR", "5F 69 73 7D 87 91 9B A5 AF"},
};

// Counts the profile's replacements (every write renames a new file over it).
class ProfileWrites {
  public:
    explicit ProfileWrites(const AmbidexSandbox& sandbox) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, sandbox.path().c_str(), IN_MOVED_TO), 0);
    }
    ~ProfileWrites() { ::close(fd_); }
    int count() {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if (event->len && std::string(event->name) == "profile.ini")
                    ++count_;
                p += sizeof(inotify_event) + event->len;
            }
        return count_;
    }

  private:
    int fd_ = -1;
    int count_ = 0;
};

}  // namespace

TEST(Instances, ServerRunsSecondInvocationIsSilentAndQuitStopsItAfterAPause) {
    AmbidexSandbox sandbox;
    AmbidexProcess server(sandbox, {"-h"});
    HWND control = sandbox.waitForServer();
    ASSERT_NE(control, 0u) << server.err();

    auto second = runAmbidex(sandbox, {"-h"}, 3000);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
    EXPECT_TRUE(server.running());
    EXPECT_EQ(sandbox.publishedControlWindow(), control);  // still the first server's

    // What the server saves on its way out keeps an edit made behind its back.
    std::string text = sandbox.profileText();
    std::size_t pace = text.find("Pace=7");
    ASSERT_NE(pace, std::string::npos) << text;
    sandbox.setProfileText(text.replace(pace, 6, "Pace=9"));
    ProfileWrites writes(sandbox);

    auto start = Clock::now();
    auto quit = runAmbidex(sandbox, {"-q"}, 3000);
    EXPECT_EQ(quit.status, 0);
    EXPECT_EQ(quit.out + quit.err, "");

    ASSERT_EQ(server.wait(5000), 0) << server.err();
    EXPECT_GE(msSince(start), 900) << "the server did not pause before saving";
    EXPECT_EQ(section(sandbox.profileText(), "Ambidex")["Pace"], "9");
    EXPECT_EQ(writes.count(), 0);  // the file already held every value the save writes
    EXPECT_FALSE(sandbox.windowAlive(control));
    // Processes that ended normally leave only the desktop's own files.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.runtimeDir()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"area-sim", "start-sim.lock"}));
}

// A start lock that could not be opened used to be passed over without a word, though
// without it two servers started at once may both run.
TEST(Instances, AStartLockThatCannotBeOpenedIsReported) {
    AmbidexSandbox sandbox;
    std::filesystem::create_directories(sandbox.runtimeDir() + "/start-sim.lock");
    ::chmod(sandbox.runtimeDir().c_str(), 0700);
    AmbidexProcess server(sandbox, {"-h"});
    ASSERT_NE(sandbox.waitForServer(), 0u) << server.err();
    EXPECT_EQ(runAmbidex(sandbox, {"-q"}, 5000).status, 0);
    ASSERT_EQ(server.wait(5000), 0);
    EXPECT_NE(server.err().find("cannot take the start lock " + sandbox.runtimeDir() +
                                "/start-sim.lock: Is a directory"),
              std::string::npos)
        << server.err();
}

// A server that ends at once (here with no desktop to reach) leaves through _exit, which used
// to skip the leak check an ordinary exit makes; in the sanitizer build it checks all the same.
TEST(Instances, AServerEndingAtOnceIsStillCheckedForLeaks) {
#if !AMBIDEX_TEST_ASAN
    GTEST_SKIP() << "only the address sanitizer build checks for leaks";
#else
    AmbidexSandbox sandbox;
    sandbox.addEnvironment("AMBIDEX_HOST");
    sandbox.addEnvironment("DISPLAY=");
    sandbox.addEnvironment("WAYLAND_DISPLAY=");
    const char* given = std::getenv("ASAN_OPTIONS");
    sandbox.addEnvironment(std::string("ASAN_OPTIONS=") + (given ? given : "") + ":detect_leaks=1");
    sandbox.addEnvironment("LSAN_OPTIONS=verbosity=1:log_threads=1");  // the check says it ran
    auto done = runAmbidex(sandbox, {"-h"});
    EXPECT_EQ(done.status, 1) << done.err;
    EXPECT_NE(done.err.find("Processing thread"), std::string::npos) << done.err;
#endif
}

// Until a real backend exists for every seam, the real host runs some of them simulated or
// not at all; a server says which, once, and the invocations that must be silent stay so.
TEST(Instances, ARealHostServerSaysWhichBackendsRunAndTheOthersSayNothing) {
    // The real host's desktop is a display: a private one, never this session's.
    if (!xvfb::installed("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    xvfb::Server display;
    std::string why;
    ASSERT_TRUE(display.start(why)) << why;
    AmbidexSandbox sandbox;
    sandbox.addEnvironment("AMBIDEX_HOST=real");
    sandbox.addEnvironment("DISPLAY=" + display.name());
    sandbox.addEnvironment("WAYLAND_DISPLAY=");  // a Wayland session's display would come first
    sandbox.addEnvironment("AMBIDEX_SEM_SCOPE=" + sandbox.path());  // not the user's own
    AmbidexProcess server(sandbox, {"-h"});
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (server.err().find('\n') == std::string::npos && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string line = server.err();
    ASSERT_TRUE(line.starts_with("Ambidex: real host: ")) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    for (const char* seam :
         {"desktop ", "second device ", "serial ports ", "console keys ", "tones "})
        EXPECT_NE(line.find(seam), std::string::npos) << seam << " in " << line;

    for (const char* argument : {"-h", "-q"}) {
        auto other = runAmbidex(sandbox, {argument}, 5000);
        EXPECT_EQ(other.status, 0) << argument;
        EXPECT_EQ(other.err, "") << argument;
    }
    ASSERT_EQ(server.wait(5000), 0) << server.err();
    EXPECT_EQ(server.err(), line);  // said once
    auto reset = runAmbidex(sandbox, {"-i"}, 5000);
    EXPECT_EQ(reset.status, 0);
    EXPECT_EQ(reset.out + reset.err, "");
}

TEST(Instances, ResetStopsTheServerFirstAndLeavesEveryDefault) {
    AmbidexSandbox sandbox;
    sandbox.setProfileText(
        "[Ambidex]\nTwoEnabled=1\nFunc=M\nPace=9\nPtsOn=1\nTouch=3\nNS_ZTC=01 02\n"
        "[VL_ControlPanel]\nMouseScrollingSpeed=3\n");
    AmbidexProcess server(sandbox, {"-h"});
    ASSERT_NE(sandbox.waitForServer(), 0u) << server.err();

    auto reset = runAmbidex(sandbox, {"-i"}, 8000);
    EXPECT_EQ(reset.status, 0);
    EXPECT_EQ(reset.out + reset.err, "");
    // By the time "-i" returns the server has saved its own settings and gone...
    ASSERT_EQ(server.wait(2000), 0) << server.err();
    // ...so nothing overwrites the defaults afterwards.
    std::string text = sandbox.profileText();
    EXPECT_EQ(section(text, "Ambidex"), kDefaults) << text;
    EXPECT_EQ(section(text, "VL_ControlPanel")["MouseScrollingSpeed"], "3");
}

TEST(Instances, ResetGivesUpWaitingForAServerThatDoesNotStopAndSaysSo) {
    AmbidexSandbox sandbox;
    AmbidexProcess server(sandbox, {"-h"});
    ASSERT_NE(sandbox.waitForServer(), 0u) << server.err();
    server.signal(SIGSTOP);  // alive, but answers nothing

    auto start = Clock::now();
    auto reset = runAmbidex(sandbox, {"-i"}, 30000);
    EXPECT_LT(msSince(start), 20000);  // a few seconds, however busy the machine
    EXPECT_EQ(reset.status, 0);
    EXPECT_NE(reset.err.find("the running server did not stop"), std::string::npos) << reset.err;
    EXPECT_EQ(section(sandbox.profileText(), "Ambidex"), kDefaults);
    // A stopped server is still a server: no second one starts beside it.
    auto second = runAmbidex(sandbox, {"-h"}, 6000);
    EXPECT_EQ(second.status, 0);

    server.signal(SIGCONT);  // it takes the stop it was sent
    EXPECT_EQ(server.wait(5000), 0) << server.err();
}

TEST(Instances, ResetWithoutServerWritesTheDefaults) {
    AmbidexSandbox sandbox;
    sandbox.setProfileText("[Ambidex]\nTwoEnabled=1\nFunc=V\nNS_JKCUR=01\nExtra=1\n");
    auto reset = runAmbidex(sandbox, {"-I"}, 3000);
    EXPECT_EQ(reset.status, 0);
    EXPECT_EQ(reset.out + reset.err, "");
    EXPECT_EQ(section(sandbox.profileText(), "Ambidex"), kDefaults);
}

TEST(Instances, QuitWithoutServerWritesNothing) {
    AmbidexSandbox sandbox;
    ASSERT_EQ(runAmbidex(sandbox, {"-q"}).status, 0);  // the first run writes the defaults
    std::string before = sandbox.profileText();
    ASSERT_EQ(section(before, "Ambidex"), kDefaults);

    ProfileWrites writes(sandbox);
    auto quit = runAmbidex(sandbox, {"-Q"}, 3000);
    EXPECT_EQ(quit.status, 0);
    EXPECT_EQ(quit.out + quit.err, "");
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(sandbox.profileText(), before);
}

TEST(Instances, UpperCaseHStartsTheServerEvenWhereTheDesktopHasAMouseObject) {
    AmbidexSandbox sandbox;
    sandbox.addEnvironment("AMBIDEX_SHELL_OBJECTS=<DKSTK_MOUSE>=/usr/bin/touch " +
                           sandbox.file("opened"));
    sandbox.addEnvironment("AMBIDEX_SHELL_RUN=1");
    AmbidexProcess server(sandbox, {"-H", "/C2"});
    ASSERT_NE(sandbox.waitForServer(), 0u) << server.err();
    EXPECT_NE(::access(sandbox.file("opened").c_str(), F_OK), 0);
    // "-q" itself would open the object and end, so the object goes before the stop.
    sandbox.clearEnvironment();
    EXPECT_EQ(runAmbidex(sandbox, {"-q"}).status, 0);
    EXPECT_EQ(server.wait(5000), 0);
}

TEST(Instances, InvocationOtherThanHOpensTheMouseObjectAndReadsNoSettings) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        bool dkstk;
        bool dk;
        const char* opened;
    } cases[] = {
        {"bare, both objects", {}, true, true, "dkstk"},
        {"bare, only the older object", {}, false, true, "dk"},
        {"-q, both objects", {"-q"}, true, true, "dkstk"},
        {"-i, only the older object", {"-i"}, false, true, "dk"},
        {"other argument", {"/C2"}, true, false, "dkstk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AmbidexSandbox sandbox;
        std::string objects;
        if (c.dkstk)
            objects += "<DKSTK_MOUSE>=/usr/bin/touch " + sandbox.file("dkstk") + ";";
        if (c.dk)
            objects += "<DK_MOUSE>=/usr/bin/touch " + sandbox.file("dk");
        sandbox.addEnvironment("AMBIDEX_SHELL_OBJECTS=" + objects);
        sandbox.addEnvironment("AMBIDEX_SHELL_RUN=1");

        auto run = runAmbidex(sandbox, c.arguments, 3000);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out + run.err, "");
        // The command runs beside us; give it a moment.
        auto start = Clock::now();
        while (::access(sandbox.file(c.opened).c_str(), F_OK) != 0 && msSince(start) < 3000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(::access(sandbox.file(c.opened).c_str(), F_OK), 0);
        std::string other = std::string(c.opened) == "dk" ? "dkstk" : "dk";
        EXPECT_NE(::access(sandbox.file(other).c_str(), F_OK), 0);
        // No settings were read, or the first run would have written them.
        EXPECT_NE(::access(sandbox.profile().c_str(), F_OK), 0);
        EXPECT_EQ(sandbox.publishedControlWindow(), 0u);
    }
}

TEST(Instances, AfterTheServerIsKilledQuitReturnsAtOnceAndANewServerStarts) {
    AmbidexSandbox sandbox;
    {
        AmbidexProcess server(sandbox, {"-h"});
        ASSERT_NE(sandbox.waitForServer(), 0u) << server.err();
        server.signal(SIGKILL);
        ASSERT_EQ(server.wait(3000), 128 + SIGKILL);
    }
    HWND stale = sandbox.publishedControlWindow();
    EXPECT_FALSE(sandbox.windowAlive(stale));

    // What a "-q" costs where no server ever ran, to compare with.
    AmbidexSandbox empty;
    auto start = Clock::now();
    ASSERT_EQ(runAmbidex(empty, {"-q"}, 5000).status, 0);
    long baseline = msSince(start);

    start = Clock::now();
    auto quit = runAmbidex(sandbox, {"-q"}, 5000);
    EXPECT_EQ(quit.status, 0);
    EXPECT_EQ(quit.out + quit.err, "");
    // Waiting for an answer from the dead server would take a second more.
    EXPECT_LT(msSince(start), baseline + 700) << "-q waited for a server that is gone";

    AmbidexProcess again(sandbox, {"-h"});
    HWND control = sandbox.waitForServer();
    ASSERT_NE(control, 0u) << again.err();
    EXPECT_TRUE(again.running());
    EXPECT_EQ(runAmbidex(sandbox, {"-q"}).status, 0);
    EXPECT_EQ(again.wait(5000), 0) << again.err();
}

TEST(Instances, FiftyServersStartedAtOnceLeaveExactlyOneThatQuitStops) {
    AmbidexSandbox sandbox;
    std::vector<std::unique_ptr<AmbidexProcess>> starters;
    for (int i = 0; i < 50; ++i)
        starters.push_back(
            std::make_unique<AmbidexProcess>(sandbox, std::vector<std::string>{"-h"}));

    // Every one but the server ends by itself, quietly.
    auto start = Clock::now();
    std::size_t ended = 0;
    while (msSince(start) < 15000) {
        ended = 0;
        for (auto& p : starters)
            if (!p->running())
                ++ended;
        if (ended == starters.size() - 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a late refusal shows here
    AmbidexProcess* survivor = nullptr;
    int survivors = 0;
    for (auto& p : starters) {
        if (p->running()) {
            ++survivors;
            survivor = p.get();
        } else {
            EXPECT_EQ(p->wait(0), 0) << p->err();
        }
    }
    ASSERT_EQ(survivors, 1);
    ASSERT_TRUE(sandbox.windowAlive(sandbox.publishedControlWindow()));

    EXPECT_EQ(runAmbidex(sandbox, {"-q"}).status, 0);
    EXPECT_EQ(survivor->wait(5000), 0) << survivor->err();
}

TEST(Instances, PostFromAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to post as another user (setuid to nobody)";
    AmbidexSandbox sandbox;
    AmbidexProcess server(sandbox, {"-h"});
    HWND control = sandbox.waitForServer();
    ASSERT_NE(control, 0u) << server.err();
    std::string socket = host::instance::socketFile(sandbox.runtimeDir(), host::windowTag(control));

    auto postAsNobody = [&] {
        pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            ::_exit(host::instance::postToSocket(socket, control, 2001, 0, 0) ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The private runtime directory keeps the other user out...
    EXPECT_EQ(postAsNobody(), 0);
    // ...and where its permissions were loosened, the server checks who is asking.
    ::chmod(sandbox.path().c_str(), 0755);
    ::chmod(sandbox.runtimeDir().c_str(), 0755);
    ::chmod(socket.c_str(), 0666);
    EXPECT_EQ(postAsNobody(), 0);

    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(server.running()) << "a post from another user stopped the server";
    ::chmod(sandbox.runtimeDir().c_str(), 0700);
    EXPECT_EQ(runAmbidex(sandbox, {"-q"}).status, 0);
    EXPECT_EQ(server.wait(5000), 0);
    EXPECT_NE(server.err().find("refused a message from process"), std::string::npos)
        << server.err();
}

TEST(Instances, UnsafeRuntimeDirectoryIsRefusedWithAMessage) {
    AmbidexSandbox sandbox;
    ASSERT_EQ(::mkdir(sandbox.runtimeDir().c_str(), 0700), 0);
    ::chmod(sandbox.runtimeDir().c_str(), 0777);
    auto run = runAmbidex(sandbox, {"-h"}, 3000);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is open to other users"), std::string::npos) << run.err;
    EXPECT_NE(::access(sandbox.profile().c_str(), F_OK), 0);  // nothing was done
}
