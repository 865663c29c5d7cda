// The profile when a save is cut short from outside: the program killed at any moment of a
// reset, or the disk full. Other programs' sections are never touched, and our own keys hold
// their old or their new values, never a broken file.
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
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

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
// with a blank line before it), and that section's keys.
struct Split {
    std::string foreign;
    std::map<std::string, std::string> ours;
};
Split split(const std::string& text) {
    Split s;
    std::istringstream in(text);
    bool inOurs = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[')
            inOurs = line == "[Ambidex]";
        if (!inOurs) {
            if (!line.empty())
                s.foreign += line + "\n";
        } else if (auto eq = line.find('='); eq != std::string::npos) {
            s.ours[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return s;
}

// What a cut-short save may leave: every foreign byte, and each key of ours old or new.
::testing::AssertionResult wholeProfile(const std::string& text, const Split& old,
                                        const Split& now) {
    Split got = split(text);
    if (got.foreign != old.foreign)
        return ::testing::AssertionFailure() << "the other sections changed";
    for (const auto& [key, value] : got.ours) {
        auto o = old.ours.find(key), n = now.ours.find(key);
        if ((o == old.ours.end() || o->second != value) &&
            (n == now.ours.end() || n->second != value))
            return ::testing::AssertionFailure() << key << "=" << value << " is neither";
    }
    return ::testing::AssertionSuccess();
}

TEST(ProfileFaults, KilledAtAnyMomentOfAResetTheProfileStaysWhole) {
    AmbidexSandbox sandbox;
    const std::string before = sharedProfile();
    sandbox.setProfileText(before);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runAmbidex(sandbox, {"-i"}).status, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string after = sandbox.profileText();
    const Split old = split(before), now = split(after);
    ASSERT_NE(old.ours, now.ours) << "the reset changed nothing to cut short";
    ASSERT_TRUE(old.foreign == now.foreign) << "a reset changed the other sections";

    // Kill moments spread over the whole run, start-up included; trials for at most 15 s.
    std::mt19937 random(17);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int trials = 0, cut = 0;
    for (; trials < 150 && std::chrono::steady_clock::now() < budget; ++trials) {
        sandbox.setProfileText(before);
        AmbidexProcess reset(sandbox, {"-i"});
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (span + 1)));
        reset.signal(SIGKILL);
        ASSERT_TRUE(reset.wait(10000).has_value());
        const std::string text = sandbox.profileText();
        ASSERT_TRUE(wholeProfile(text, old, now)) << "trial " << trials;
        cut += text != before && text != after;
    }
    EXPECT_GE(trials, 5);  // a sanitizer build manages few in the time
    RecordProperty("trials", trials);
    RecordProperty("cut_between_keys", cut);
    // Whatever a killed reset left, the next one completes it.
    sandbox.setProfileText(before);
    ASSERT_EQ(runAmbidex(sandbox, {"-i"}).status, 0);
    EXPECT_EQ(sandbox.profileText(), after);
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
