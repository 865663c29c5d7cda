// Several processes on one profile file, writers that die mid-write, and writes that fail.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/profile.h"
#include "tests/support/temp_profile.h"

namespace {

using testing_support::TempProfile;

// Runs `body` in a child process; its result is the child's exit status.
pid_t runChild(const std::function<bool()>& body) {
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body() ? 0 : 1);
    return pid;
}

int exitStatusOf(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string valueOf(PCSZ app, PCSZ key) {
    ULONG size = 0;
    if (!PrfQueryProfileSize(HINI_USERPROFILE, app, key, &size))
        return "<missing>";
    std::string value(size, '\0');
    PrfQueryProfileData(HINI_USERPROFILE, app, key, value.data(), &size);
    value.resize(size ? size - 1 : 0);
    return value;
}

std::vector<std::string> temporariesBeside(const TempProfile& profile) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(profile.dir().path()))
        if (entry.path().filename().string().starts_with("profile.ini.tmp."))
            found.push_back(entry.path().string());
    return found;
}

TEST(ProfileProcesses, TwoWritersOfDifferentKeysLoseNothing) {
    TempProfile profile;
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "S"));
    constexpr int kWrites = 250;

    // Both children wait for the pipe to close so that their writes overlap.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    auto writer = [&](std::string prefix) {
        return runChild([&, prefix] {
            ::close(start[1]);
            char c;
            (void)::read(start[0], &c, 1);
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                std::string key = prefix + std::to_string(i);
                ok = PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", key.c_str(),
                                           (key + " value").c_str()) &&
                     ok;
            }
            return ok;
        });
    };
    pid_t a = writer("a");
    pid_t b = writer("b");
    ::close(start[0]);
    ::close(start[1]);
    EXPECT_EQ(exitStatusOf(a), 0);
    EXPECT_EQ(exitStatusOf(b), 0);

    int lost = 0;
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kWrites; ++i) {
            std::string key = prefix + std::to_string(i);
            lost += valueOf("Ambidex", key.c_str()) != key + " value";
        }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(valueOf("Ambidex", "Func"), "S");
}

TEST(ProfileProcesses, AWriterKilledMidWriteLeavesTheOldOrTheNewFile) {
    TempProfile profile;
    const std::string small(200'000, 'a');
    const std::string large(300'000, 'b');
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Other", "Keep", "1"));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Big", large.c_str()));
    const std::string withLarge = profile.text();
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Big", small.c_str()));
    const std::string withSmall = profile.text();

    std::minstd_rand random(7);
    int leftBehind = 0;
    for (int round = 0; round < 50; ++round) {
        pid_t pid = runChild([&] {
            for (;;) {
                PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Big", large.c_str());
                PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Big", small.c_str());
            }
            return true;
        });
        // Readers meanwhile see one whole value or the other.
        auto until =
            std::chrono::steady_clock::now() + std::chrono::microseconds(1000 + random() % 15000);
        while (std::chrono::steady_clock::now() < until) {
            ULONG size = 0;
            ASSERT_TRUE(PrfQueryProfileSize(HINI_USERPROFILE, "Ambidex", "Big", &size));
            ASSERT_TRUE(size == small.size() + 1 || size == large.size() + 1) << size;
        }
        ::kill(pid, SIGKILL);
        ASSERT_EQ(exitStatusOf(pid), 128 + SIGKILL);

        std::string text = profile.text();
        ASSERT_TRUE(text == withSmall || text == withLarge)
            << "round " << round << ": broken file of " << text.size() << " bytes";
        leftBehind += !temporariesBeside(profile).empty();
    }
    RecordProperty("rounds_killed_mid_write", leftBehind);

    // The dead writers' lock went with them, and the next write clears their leftovers.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "After", "1"));
    EXPECT_TRUE(temporariesBeside(profile).empty());
    EXPECT_EQ(valueOf("Other", "Keep"), "1");
}

// A write that cannot be made says so in one line, returns FALSE, and the old file stays.
TEST(ProfileProcesses, AFailedWriteReportsAndKeepsTheOldFile) {
    struct Case {
        const char* label;
        std::function<void(const TempProfile&)> inChild;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"read-only folder",
         [](const TempProfile& profile) {
             // root writes anywhere, so a root test run drops to an unprivileged user
             if (::geteuid() == 0) {
                 ::chmod(profile.dir().path().c_str(), 0755);
                 ::chmod(profile.path().c_str(), 0644);
                 if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                     ::_exit(2);
             } else {
                 ::chmod(profile.dir().path().c_str(), 0555);
             }
         },
         "Permission denied"},
        {"full disk",
         [](const TempProfile&) {
             ::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{4096, 4096};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         "File too large"},
    };
    for (const Case& c : cases) {
        TempProfile profile;
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "M"));
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Other", "Key", "kept"));
        const std::string before = profile.text();

        const std::string big(10'000, 'x');
        EXPECT_EXIT(
            {
                c.inChild(profile);
                bool failed =
                    !PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", big.c_str());
                ::_exit(failed ? 0 : 1);
            },
            testing::ExitedWithCode(0),
            std::string("^Ambidex: cannot write profile ") + profile.path() + ": " + c.reason +
                "\n$")
            << c.label;
        ::chmod(profile.dir().path().c_str(), 0700);
        EXPECT_EQ(profile.text(), before) << c.label;
        EXPECT_TRUE(temporariesBeside(profile).empty()) << c.label;
        EXPECT_EQ(valueOf("Ambidex", "Func"), "M") << c.label;
    }
}

TEST(ProfileProcesses, AProfileThatCannotBeReadIsNeverOverwritten) {
    TempProfile profile;
    std::filesystem::create_directory(profile.path());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "M"));
    EXPECT_EQ(valueOf("Ambidex", "Func"), "<missing>");
    EXPECT_EQ(valueOf("Ambidex", "Pace"), "<missing>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Ambidex: cannot write profile " + profile.path() +
                  ": it is a folder, not a regular file\n" + "Ambidex: cannot read profile " +
                  profile.path() + ": it is a folder, not a regular file\n");
    EXPECT_TRUE(std::filesystem::is_directory(profile.path()));
}

}  // namespace
