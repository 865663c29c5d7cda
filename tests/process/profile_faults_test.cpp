// The profile when a save is cut short from outside: the program killed at any moment of a
// reset or of a stopping server's save, or the disk full. Every save is one rewrite of the
// file, so what is left is the old file or the new one, byte for byte.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ambidex_process.h"

using testing_support::AmbidexProcess;
using testing_support::AmbidexSandbox;
using testing_support::runAmbidex;

namespace {

// A profile shared with other programs: large foreign sections around ours, which holds
// values a reset changes.
std::string sharedProfile() {
    std::ostringstream text;
    text << "; shared settings\n[Editor]\n";
    for (int i = 0; i < 500; ++i)
        text << "recent" << i << "=/home/user/projects/file" << i << ".txt\n";
    text << "\n[Ambidex]\nTwoEnabled=0\nSource=B\nFunc=M\nSpeed=7\nPace=3\nPtsLeft=L\n\n"
         << "[Viewer]\nzoom=150\n; kept as it is\n";
    return text.str();
}

// The text outside the [Ambidex] section (blank lines aside: ours may move to the end,
// with a blank line before it).
std::string foreignPart(const std::string& text) {
    std::string foreign;
    std::istringstream in(text);
    bool inOurs = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[')
            inOurs = line == "[Ambidex]";
        if (!inOurs && !line.empty())
            foreign += line + "\n";
    }
    return foreign;
}

// Trials of one save killed at random moments: `run` starts the saving process in a sandbox
// holding `before` and returns it, or null when it could not; the kill comes `delay` after
// that. Every trial must leave `before` or `after` byte for byte.
struct KillFigures {
    int trials = 0;
    int old = 0;  // killed before the save's rename
};
using StartSave = std::function<std::unique_ptr<AmbidexProcess>(AmbidexSandbox&)>;

KillFigures killTrials(const std::string& before, const std::string& after,
                       std::chrono::microseconds from, std::chrono::microseconds to,
                       const StartSave& start, std::chrono::seconds budget) {
    // Several sandboxes at once: the machine waits on timers more than it works.
    constexpr int kParallel = 4;
    std::mt19937 random(17);
    KillFigures figures;
    const auto end = std::chrono::steady_clock::now() + budget;
    while (figures.trials < 400 && std::chrono::steady_clock::now() < end) {
        std::vector<std::unique_ptr<AmbidexSandbox>> sandboxes;
        std::vector<std::thread> trials;
        std::vector<std::string> results(kParallel);
        std::vector<std::string> failures(kParallel);
        for (int i = 0; i < kParallel; ++i)
            sandboxes.push_back(std::make_unique<AmbidexSandbox>());
        for (int i = 0; i < kParallel; ++i) {
            const auto delay = from + std::chrono::microseconds(random() % (to - from).count() + 1);
            trials.emplace_back([&, i, delay] {
                AmbidexSandbox& sandbox = *sandboxes[i];
                sandbox.setProfileText(before);
                auto saving = start(sandbox);
                if (!saving) {
                    failures[i] = "the saving process did not start";
                    return;
                }
                std::this_thread::sleep_for(delay);
                saving->signal(SIGKILL);
                if (!saving->wait(10000))
                    failures[i] = "the killed process did not end";
                results[i] = sandbox.profileText();
            });
        }
        for (auto& t : trials)
            t.join();
        for (int i = 0; i < kParallel; ++i) {
            EXPECT_EQ(failures[i], "") << "trial " << figures.trials;
            const std::string& text = results[i];
            if (text != before && text != after) {
                ADD_FAILURE() << "trial " << figures.trials
                              << " left a file that is neither the old nor the new one:\n"
                              << text;
                return figures;
            }
            figures.old += text == before;
            ++figures.trials;
        }
    }
    return figures;
}

// A profile shared with other programs holds settings a reset changes.
TEST(ProfileFaults, KilledAtAnyMomentOfAResetTheProfileIsTheOldOrTheNewOne) {
    AmbidexSandbox sandbox;
    const std::string before = sharedProfile();
    sandbox.setProfileText(before);
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(runAmbidex(sandbox, {"-i"}).status, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const std::string after = sandbox.profileText();
    ASSERT_NE(before, after) << "the reset changed nothing to cut short";
    ASSERT_EQ(foreignPart(before), foreignPart(after)) << "a reset changed the other sections";

    // Kill moments spread over the whole run, start-up included.
    KillFigures figures = killTrials(
        before, after, std::chrono::microseconds(0), took + took / 10,
        [](AmbidexSandbox& s) {
            return std::make_unique<AmbidexProcess>(s, std::vector<std::string>{"-i"});
        },
        std::chrono::seconds(15));
    EXPECT_GE(figures.trials, 8);  // a sanitizer build manages few in the time
    RecordProperty("trials", figures.trials);
    RecordProperty("left_old", figures.old);
}

// The save of a stopping server, which writes the keys the profile lacks.
TEST(ProfileFaults, KilledAtAnyMomentOfAStopSaveTheProfileIsTheOldOrTheNewOne) {
    // The server writes the stick tables as it starts; the file it stops on is the old one.
    auto startServer = [](AmbidexSandbox& s) -> std::unique_ptr<AmbidexProcess> {
        auto server = std::make_unique<AmbidexProcess>(s, std::vector<std::string>{"-h"});
        if (!s.waitForServer(10000))
            return nullptr;
        return server;
    };
    AmbidexSandbox sandbox;
    sandbox.setProfileText(sharedProfile());
    auto server = startServer(sandbox);
    ASSERT_NE(server, nullptr) << "no server started";
    const std::string before = sandbox.profileText();
    auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(runAmbidex(sandbox, {"-q"}).status, 0);
    ASSERT_TRUE(server->wait(10000).has_value());
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - asked);
    const std::string after = sandbox.profileText();
    ASSERT_NE(before, after) << "the stop saved nothing to cut short";
    ASSERT_EQ(foreignPart(before), foreignPart(after)) << "a save changed the other sections";

    // The stop pauses a second before it saves: kill moments gather around the save.
    KillFigures figures = killTrials(
        before, after, took * 3 / 4, took + took / 10,
        [&](AmbidexSandbox& s) -> std::unique_ptr<AmbidexProcess> {
            auto running = startServer(s);
            if (!running || s.profileText() != before)
                return nullptr;
            if (runAmbidex(s, {"-q"}).status != 0)
                return nullptr;
            return running;
        },
        std::chrono::seconds(20));
    EXPECT_GE(figures.trials, 8);
    RecordProperty("trials", figures.trials);
    RecordProperty("left_old", figures.old);
}

// Runs body in a child with a mount namespace of its own, where it may mount a small file
// system; the child's status, or 77 when this machine cannot give it one.
int inMountNamespace(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (uid != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                ::_exit(77);
            auto put = [](const char* file, const std::string& text) {
                std::ofstream(file) << text;
            };
            put("/proc/self/setgroups", "deny");
            put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        } else if (::unshare(CLONE_NEWNS) != 0) {
            ::_exit(77);
        }
        // Mounts made here must not show in the machine's own tree.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ProfileFaults, ADiskFullDuringAResetKeepsTheOldProfile) {
    AmbidexSandbox sandbox;
    const std::string disk = sandbox.file("disk");
    std::filesystem::create_directory(disk);
    const std::string profile = disk + "/profile.ini";
    sandbox.addEnvironment("AMBIDEX_PROFILE=" + profile);
    const std::string before = sharedProfile();
    const std::string result = sandbox.file("result");

    int status = inMountNamespace([&] {
        // Room for the profile as it is and a little more, then filled to the last block.
        std::string size = "size=" + std::to_string(before.size() + 64 * 1024);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, size.c_str()) != 0)
            return 77;
        std::ofstream(profile, std::ios::binary) << before;
        {
            std::ofstream fill(disk + "/fill", std::ios::binary);
            std::string block(4096, 'x');
            while (fill.write(block.data(), block.size()))
                fill.flush();
        }
        AmbidexProcess reset(sandbox, {"-i"});
        auto code = reset.wait(20000);
        std::ifstream in(profile, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(result) << (code ? std::to_string(*code) : "timeout") << "\n"
                              << reset.err() << '\0' << (text == before ? "same" : "changed");
        return 0;
    });
    if (status == 77)
        GTEST_SKIP() << "no mount namespace here: a small file system cannot be made";
    ASSERT_EQ(status, 0);
    std::ifstream in(result);
    std::string code, err;
    std::getline(in, code);
    std::getline(in, err, '\0');
    std::string verdict((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(verdict, "same");
    EXPECT_NE(err.find("cannot write profile " + profile + ": No space left on device"),
              std::string::npos)
        << err;
    EXPECT_NE(code, "timeout");
}

}  // namespace
